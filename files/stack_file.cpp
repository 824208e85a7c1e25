/*
 * Keeps a stack's spilled bytes in one scratch file, made at the first Write. Write and Read both
 * take an offset and share position_, the place the handle stands at, so that a run of
 * neighbouring pieces needs no seek between them. A failure to make, write or read the file leaves
 * as a StackFileError.
 */
#include "stack_file.hpp"

#include <cerrno>
#include <optional>

#include "native_file.hpp"

namespace ase2heat {

namespace {

class StackFile final : public StackSpill {
  public:
    StackFile() = default;
    StackFile(const StackFile&) = delete;
    StackFile& operator=(const StackFile&) = delete;
    ~StackFile() override {
        if (file_) {
            native::CloseQuietly(file_->handle);  // a scratch file: gone as it closes
        }
    }

    void Write(std::uint64_t at, std::string_view bytes) override {
        if (!file_) {
            try {
                file_ = native::MakeScratchFile();
            } catch (const OutputFileError& error) {
                throw StackFileError(error, error.place());
            }
        }
        try {
            MoveTo(at);
            // Where a write failed part-way the position is not known.
            position_ = kUnknown;
            native::WriteAll(file_->handle, bytes);
            position_ = at + bytes.size();
        } catch (const OutputFileError& error) {
            throw StackFileError(error, TemporaryFolderPlace(file_->folder));
        } catch (const FileError& error) {
            throw StackFileError(StreamWriteError(error.code()),
                                 TemporaryFolderPlace(file_->folder));
        }
    }

    void Read(std::uint64_t at, char* to, std::size_t size) override {
        try {
            if (!file_) {
                throw FileError(EIO);  // nothing was written
            }
            MoveTo(at);
            position_ = kUnknown;
            for (std::size_t got = 0; got < size;) {
                const std::size_t n = native::ReadSome(file_->handle, to + got, size - got);
                if (n == 0) {
                    throw FileError(EIO);  // shorter than what was written
                }
                got += n;
            }
            position_ = at + size;
        } catch (const FileError& error) {
            // A Read before the first Write comes here with no file, and so with no folder to
            // name.
            throw StackFileError(OutputFileError(error.code(), "Cannot read a temporary file"),
                                 TemporaryFolderPlace(file_ ? file_->folder : std::string()));
        }
    }

  private:
    // Equals no offset in use, so the MoveTo after a failed transfer seeks again.
    static constexpr std::uint64_t kUnknown = UINT64_MAX;

    // After 100 bytes written at 0 the handle stands at 100: a Write at 100 goes straight on,
    // while a Read at 40 seeks first.
    void MoveTo(std::uint64_t at) {
        if (position_ != at) {
            native::Seek(file_->handle, at);
            position_ = at;
        }
    }

    std::optional<native::ScratchFile> file_;
    std::uint64_t position_ = 0;
};

// StackInTemporaryFile gives out this object's address, so it has to outlive the StackRoom; a
// local would dangle.
const MakeStackSpill kMakeStackFile = MakeStackFile;

}  // namespace

std::unique_ptr<StackSpill> MakeStackFile() {
    return std::make_unique<StackFile>();
}

StackRoom StackInTemporaryFile() {
    return {&kMakeStackFile};
}

}  // namespace ase2heat
