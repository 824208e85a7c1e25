#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "file_error.hpp"
#include "native_file.hpp"
#include "output_buffer.hpp"

namespace ase2heat {

// A file being written, through a large buffer so that many short lines cost
// few system calls. Nothing is in place until Commit: a file that is
// destroyed uncommitted, on an error or an exception, leaves the old file as
// it was. Failures throw OutputFileError with the texts users see:
// "Cannot create file "NAME". REASON" and "Stream write error".
class OutputFile final : public OutputBuffer {
  public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
    static_assert(kBufferSize >= kLeastRoomAfterDrain);
    // Bytes written at once from this many on go out from where they are,
    // after what is buffered, rather than be copied in: copying them costs
    // more than the system call (a split conversion hands over each
    // piece's output so).
    static constexpr std::size_t kWriteThroughBytes = kBufferSize / 4;

    // The output named path (see native::OpenOutput): a regular file is
    // replaced by a new file beside it (beside the file a link points to),
    // or overwritten from a spool file where a new one cannot take its place
    // unchanged, on Commit; a device or pipe is written directly, and a name
    // such as /dev/stdout writes through the descriptor it names.
    static OutputFile Open(const std::string& path);

    // Writes to standard output, which stays open afterwards.
    static OutputFile StandardOutput();

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    // Without a Commit, closes the file and removes the new one.
    ~OutputFile();

    void Write(std::string_view bytes) override {
        if (bytes.size() <= Free() && bytes.size() < kWriteThroughBytes) {
            std::memcpy(next_, bytes.data(), bytes.size());
            next_ += bytes.size();
        } else {
            WriteLarge(bytes);
        }
    }

    // Lines built in place by the conversion (OutputBuffer).
    Room FreeRoom() override { return {next_, Limit()}; }
    void Filled(char* end) override { next_ = end; }
    Room Drain(char* end) override {
        next_ = end;
        Flush();
        return FreeRoom();
    }

    // Writes out what is buffered, which leaves the whole buffer free.
    void Flush();

    // Writes what is buffered and makes it durable, ready to be put in
    // place; nothing of the named file changes yet. Two outputs that must
    // both be written or neither are each finished before either is
    // committed, so that a full disk or a failing write leaves both as they
    // were.
    void Finish();

    // Finishes the file, closes it and puts it in place.
    void Commit();

    // Commits two outputs that must both take their places or neither,
    // each finished already: the one that can be put back first (not one
    // written over its old bytes), kept until the other is in place, and put
    // back when the other fails. Throws the failing one's error with its
    // name in failed; replaced then names the first when it could not be
    // put back (see native::RestoreOutput), or when the other is in place
    // but not confirmed on the disk (NotConfirmedError), where the first
    // stays new with it.
    static void CommitTogether(OutputFile& a, OutputFile& b, const OutputFile** failed,
                               const OutputFile** replaced);

    // The path as the user gave it.
    const std::string& name() const { return name_; }

    // Whether the bytes go straight to the named output (standard output,
    // a device, a pipe), which cannot take them back.
    bool IsDirect() const { return target_.kind == native::OutputTarget::Kind::kDirect; }
    // Whether they go straight to a terminal.
    bool IsTerminal() const { return IsDirect() && native::IsTerminal(target_.handle); }

    // Gives the output up after a failure elsewhere: what goes straight to
    // the named file (standard output, a device) gets what was written so far,
    // as cat would leave it; a file that was to be replaced or overwritten
    // stays as it was. Throws OutputFileError when flushing fails.
    void Abandon();

  private:
    OutputFile(native::OutputTarget target, std::string name);
    void WriteLarge(std::string_view bytes);
    // Writes bytes where the target takes them; a failure in a spool of the temporary
    // folder says so.
    void WriteOut(std::string_view bytes);
    char* Limit() const { return buffer_.get() + kBufferSize; }
    std::size_t Free() const { return static_cast<std::size_t>(Limit() - next_); }

    native::OutputTarget target_;
    // The path as the user gave it, for messages.
    std::string name_;
    // kBufferSize bytes, filled from the front; the bytes before next_ are
    // output not yet written.
    std::unique_ptr<char[]> buffer_;
    char* next_;
    bool committed_ = false;
};

}  // namespace ase2heat
