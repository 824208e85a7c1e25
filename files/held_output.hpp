#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "output_buffer.hpp"
#include "output_file.hpp"
#include "shape_listing.hpp"
#include "spilled_bytes.hpp"

namespace ase2heat {

// Output held back until it is known to be wanted: in memory, then in a
// temporary file once it outgrows the buffer, so that a command that may
// still fail writes nothing to a target it cannot take back from (standard
// output, a pipe). Gone with the object unless handed on (HandTo).
class HeldOutput final : public OutputBuffer {
  public:
    HeldOutput();
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

    Room FreeRoom() override { return {next_, Limit()}; }
    void Filled(char* end) override { next_ = end; }
    Room Drain(char* end) override;
    void Write(std::string_view bytes) override;

    // Writes everything held to out. Throws OutputFileError: out's, or
    // the temporary file's (SpilledBytes), whose place names the temporary
    // folder.
    void HandTo(OutputFile& out);

    // Calls take with the first size bytes held (all of them, when fewer),
    // in pieces. Throws what take throws, or the temporary file's
    // OutputFileError (SpilledBytes), also when it gives back fewer bytes
    // than it was given.
    void ReadBack(std::uint64_t size, const std::function<void(std::string_view)>& take);

  private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
    static_assert(kBufferSize >= kLeastRoomAfterDrain);

    void Spill();
    char* Limit() const { return buffer_.get() + kBufferSize; }

    std::unique_ptr<char[]> buffer_;
    char* next_;
    // What outgrew the buffer, in front of what the buffer holds.
    SpilledBytes spilled_;
};

// A spill (ConvertChosenShapes) that keeps what it is given as HeldOutput
// does: so lines held back of any number take the same memory. Throws
// StackFileError, naming the temporary folder, when that cannot take them.
std::unique_ptr<LineSpill> MakeHeldLineSpill();

}  // namespace ase2heat
