#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace ase2heat {

// A failed file operation: the operating system's error number and the text
// the user is shown for it.
class FileError : public std::runtime_error {
  public:
    FileError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

    // An input-file error, worded from its error number.
    explicit FileError(int code) : FileError(code, FileErrorMessage(code)) {}

    int code() const noexcept { return code_; }

    // "File not found", "Invalid filename", ... or "I/O error N".
    static std::string FileErrorMessage(int code);

  private:
    int code_;
};

// A failure to create or write an output file, as opposed to reading input.
class OutputFileError : public FileError {
  public:
    using FileError::FileError;

    // Says where the failure was when that is not the output file itself,
    // such as the temporary folder the output waited in.
    OutputFileError(const OutputFileError& error, std::string place)
        : FileError(error), place_(std::move(place)) {}

    // Empty when the failure was the output file's own.
    const std::string& place() const noexcept { return place_; }

  private:
    std::string place_;
};

// "Cannot create file "PATH". REASON", the reason being the system's
// description without its closing full stops and white space. The message
// names the file itself.
class CannotCreateFileError : public OutputFileError {
  public:
    CannotCreateFileError(const std::string& path, int code, std::string reason);
};

// A file that took its place, but whose place could not be made durable
// (its folder not flushed after the rename): it holds the new text, which
// a power loss may yet undo. "Replaced but not confirmed on the disk".
class NotConfirmedError : public OutputFileError {
  public:
    explicit NotConfirmedError(int code)
        : OutputFileError(code, "Replaced but not confirmed on the disk") {}
};

// A write that failed part-way: "Stream write error".
OutputFileError StreamWriteError(int code);

// The place of a failure in the temporary folder an output's data waits
// in: "Temporary folder "FOLDER"".
std::string TemporaryFolderPlace(const std::string& folder);

}  // namespace ase2heat
