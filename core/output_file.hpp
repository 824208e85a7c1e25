#pragma once

#include <string>
#include <string_view>

#include "file_error.hpp"
#include "native_file.hpp"

namespace ase2heat {

// A failure to create or write an output file, as opposed to reading input.
class OutputFileError : public FileError {
  public:
    using FileError::FileError;
};

// "Cannot create file "PATH". REASON", the reason being the system's
// description without its closing full stops and white space.
OutputFileError CannotCreateFileError(const std::string& path, int code, std::string reason);

// A write that failed part-way.
OutputFileError StreamWriteError(int code);

// A file being written, through a large buffer so that many short lines cost
// few system calls. Failures throw OutputFileError with the texts users see:
// "Cannot create file "NAME". REASON" and "Stream write error".
class OutputFile {
  public:
    // Creates path, or truncates it when it exists.
    static OutputFile Create(const std::string& path);

    // A file that replaces path only when Commit is called, so a failure
    // part-way never leaves it truncated or half-written: the bytes go to a
    // new file beside it (beside the file a link points to), which takes the
    // old file's mode. A path that names no regular file, such as /dev/null
    // or a pipe, is written directly, since it cannot be replaced.
    static OutputFile CreateReplacing(const std::string& path);

    // Writes to standard output, which stays open afterwards.
    static OutputFile StandardOutput();

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    // Closes the file without reporting errors; call Close to hear of them.
    ~OutputFile();

    void Write(std::string_view bytes) {
        if (buffer_.size() + bytes.size() <= buffer_.capacity()) {
            buffer_.append(bytes);
        } else {
            WriteLarge(bytes);
        }
    }

    // Writes bytes and a CR LF line end.
    void WriteLine(std::string_view bytes) {
        if (buffer_.size() + bytes.size() + 2 <= buffer_.capacity()) {
            buffer_.append(bytes).append("\r\n", 2);
        } else {
            Write(bytes);
            Write("\r\n");
        }
    }

    // Writes what is buffered and closes the file.
    void Close();

    // Closes the file and, for CreateReplacing, puts it in place.
    void Commit();

    // Closes the file and, for CreateReplacing, deletes the new file.
    void Discard() noexcept;

  private:
    OutputFile(native::Handle handle, bool owned, std::string temporary = {},
               std::string replaces = {});
    void WriteLarge(std::string_view bytes);
    void Flush();

    native::Handle handle_;
    bool owned_;
    // For CreateReplacing: the new file, and the file it is to replace.
    std::string temporary_;
    std::string replaces_;
    std::string buffer_;
};

}  // namespace ase2heat
