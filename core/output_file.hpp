#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "file_error.hpp"
#include "native_file.hpp"

namespace ase2heat {

// A file being written, through a large buffer so that many short lines cost
// few system calls. Nothing is in place until Commit: a file that is
// destroyed uncommitted, on an error or an exception, leaves the old file as
// it was. Failures throw OutputFileError with the texts users see:
// "Cannot create file "NAME". REASON" and "Stream write error".
class OutputFile {
  public:
    // The output named path (see native::OpenOutput): a regular file gets
    // its bytes in a new file beside it (beside the file a link points to),
    // which takes its place on Commit; a device or pipe is written in place,
    // and a name such as /dev/stdout writes through the descriptor it names.
    static OutputFile Open(const std::string& path);

    // Writes to standard output, which stays open afterwards.
    static OutputFile StandardOutput();

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    // Without a Commit, closes the file and removes the new one.
    ~OutputFile();

    void Write(std::string_view bytes) {
        if (bytes.size() <= buffer_.size() - used_) {
            std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            WriteLarge(bytes);
        }
    }

    // Writes bytes and a CR LF line end. Called once per output line, so a
    // line of 16 to 32 bytes, as vertex lines mostly are, is copied as two
    // overlapping sixteen-byte pieces rather than through a call.
    void WriteLine(std::string_view bytes) {
        const std::size_t n = bytes.size();
        if (n + 2 > buffer_.size() - used_) {
            Write(bytes);
            Write("\r\n");
            return;
        }
        char* const to = buffer_.data() + used_;
        if (n >= 16 && n <= 32) {
            std::memcpy(to, bytes.data(), 16);
            std::memcpy(to + n - 16, bytes.data() + n - 16, 16);
        } else {
            std::memcpy(to, bytes.data(), n);
        }
        std::memcpy(to + n, "\r\n", 2);
        used_ += n + 2;
    }

    // Room in the buffer for a line of at most size bytes and its CR LF, to
    // be built there and ended by EndLineAt.
    char* LineRoom(std::size_t size) {
        if (size + 2 > buffer_.size() - used_) {
            Flush();
        }
        return buffer_.data() + used_;
    }

    // Ends the line built in LineRoom's room at end with CR LF.
    void EndLineAt(char* end) {
        std::memcpy(end, "\r\n", 2);
        used_ = static_cast<std::size_t>(end + 2 - buffer_.data());
    }

    // Writes what is buffered, closes the file and puts it in place.
    void Commit();

  private:
    OutputFile(native::OutputTarget target, std::string name);
    void WriteLarge(std::string_view bytes);
    void Flush();
    void Discard() noexcept;

    native::OutputTarget target_;
    // The path as the user gave it, for messages.
    std::string name_;
    // Filled from the front; used_ bytes of it hold output not yet written.
    std::string buffer_;
    std::size_t used_ = 0;
    bool committed_ = false;
};

}  // namespace ase2heat
