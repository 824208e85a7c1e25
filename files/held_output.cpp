#include "held_output.hpp"

#include <algorithm>
#include <cstring>

#include "stack_file.hpp"

namespace ase2heat {

HeldOutput::HeldOutput() : buffer_(new char[kBufferSize]), next_(buffer_.get()) {}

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
    spilled_.Append({buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get())});
    next_ = buffer_.get();
}

void HeldOutput::HandTo(OutputFile& out) {
    ReadBack(UINT64_MAX, [&out](std::string_view piece) { out.Write(piece); });
}

void HeldOutput::ReadBack(std::uint64_t size, const std::function<void(std::string_view)>& take) {
    if (!spilled_.made()) {
        const auto held = static_cast<std::uint64_t>(next_ - buffer_.get());
        take({buffer_.get(), static_cast<std::size_t>(std::min(size, held))});
        return;
    }
    Spill();
    spilled_.ReadBack(size, {buffer_.get(), kBufferSize}, take);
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
