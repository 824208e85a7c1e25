#include "held_output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_error.hpp"
#include "stack_file.hpp"

namespace ase2heat {

namespace {

OutputFileError InTemporaryFolder(const OutputFileError& error, const std::string& folder) {
    return OutputFileError(error, TemporaryFolderPlace(folder));
}

}  // namespace

HeldOutput::HeldOutput() : buffer_(new char[kBufferSize]), next_(buffer_.get()) {}

HeldOutput::~HeldOutput() {
    if (file_) {
        native::CloseQuietly(file_->handle);  // a scratch file: gone as it closes
    }
}

OutputBuffer::Room HeldOutput::Drain(char* end) {
    next_ = end;
    Spill();
    return FreeRoom();
}

void HeldOutput::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t room = static_cast<std::size_t>(Limit() - next_);
        if (room == 0) {
            Spill();
            continue;
        }
        const std::size_t n = std::min(room, bytes.size());
        std::memcpy(next_, bytes.data(), n);
        next_ += n;
        bytes.remove_prefix(n);
    }
}

void HeldOutput::Spill() {
    if (!file_) {
        file_ = native::MakeScratchFile();
    }
    try {
        native::WriteAll(file_->handle,
                         {buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get())});
    } catch (const OutputFileError& error) {
        throw InTemporaryFolder(error, file_->folder);
    }
    spilled_ += static_cast<std::uint64_t>(next_ - buffer_.get());
    next_ = buffer_.get();
}

void HeldOutput::HandTo(OutputFile& out) {
    ReadBack(UINT64_MAX, [&out](std::string_view piece) { out.Write(piece); });
}

void HeldOutput::ReadBack(std::uint64_t size, const std::function<void(std::string_view)>& take) {
    if (!file_) {
        const auto held = static_cast<std::uint64_t>(next_ - buffer_.get());
        take({buffer_.get(), static_cast<std::size_t>(std::min(size, held))});
        return;
    }
    Spill();
    size = std::min(size, spilled_);
    try {
        native::Rewind(file_->handle);
        while (size > 0) {
            const std::size_t n = native::ReadSome(
                file_->handle, buffer_.get(),
                static_cast<std::size_t>(std::min<std::uint64_t>(size, kBufferSize)));
            if (n == 0) {
                // Shorter than what was written.
                throw InTemporaryFolder(StreamWriteError(EIO), file_->folder);
            }
            size -= n;
            take({buffer_.get(), n});
        }
    } catch (const OutputFileError&) {
        throw;  // the taker's own
    } catch (const FileError& error) {
        throw InTemporaryFolder(StreamWriteError(error.code()), file_->folder);
    }
}

namespace {

// What it holds waits on the input's structure (a shape named after its
// lines), as the stack of what is open does: a temporary folder that
// cannot take it fails the input, as the stack's does (StackFileError),
// not the output the lines are for. What take throws is take's own.
class HeldLineSpill final : public LineSpill {
  public:
    void Add(std::string_view bytes) override {
        try {
            held_.Write(bytes);
        } catch (const OutputFileError& error) {
            throw StackFileError(error, error.place());
        }
    }
    void ReadBack(std::uint64_t size, const std::function<void(std::string_view)>& take) override {
        bool taking = false;
        try {
            held_.ReadBack(size, [&take, &taking](std::string_view piece) {
                taking = true;
                take(piece);
                taking = false;
            });
        } catch (const OutputFileError& error) {
            if (taking) {
                throw;
            }
            throw StackFileError(error, error.place());
        }
    }

  private:
    HeldOutput held_;
};

}  // namespace

std::unique_ptr<LineSpill> MakeHeldLineSpill() {
    return std::make_unique<HeldLineSpill>();
}

}  // namespace ase2heat
