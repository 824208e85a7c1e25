/*
 * Words file failures for the user and pairs each text with the system's error code.
 * FileErrorMessage exists in two forms, chosen by _WIN32, and FileError's one-argument constructor
 * calls whichever was built. Both end in a default that puts the number in the text, so an
 * unlisted code still gives a usable message.
 */
#include "file_error.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <cctype>

namespace ase2heat {

namespace {

std::string WithoutClosingStops(std::string reason) {
    // The empty test must come first, since back() on an empty string is undefined. "Denied.\r\n"
    // loses the line feed, the carriage return and then the stop; a reason of only stops and
    // spaces becomes empty.
    while (!reason.empty() &&
           (reason.back() == '.' || std::isspace(static_cast<unsigned char>(reason.back())))) {
        reason.pop_back();
    }
    return reason;
}

}  // namespace

// An empty reason leaves the message ending in the stop and space after the quoted path.
CannotCreateFileError::CannotCreateFileError(const std::string& path, int code, std::string reason)
    : OutputFileError(code, "Cannot create file \"" + path + "\". " + WithoutClosingStops(reason)) {
}

OutputFileError StreamWriteError(int code) {
    return OutputFileError(code, "Stream write error");
}

std::string TemporaryFolderPlace(const std::string& folder) {
    return "Temporary folder \"" + folder + "\"";
}

#ifdef _WIN32

namespace {

// Codes of the Pascal run-time library that share the table with the
// system's own error numbers.
constexpr int kReadBeyondEndOfFile = 100;
constexpr int kDiskFull = 101;
constexpr int kInvalidNumericInput = 106;

}  // namespace

std::string FileError::FileErrorMessage(int code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return "File not found";
        case ERROR_PATH_NOT_FOUND:
            return "Invalid filename";
        case ERROR_TOO_MANY_OPEN_FILES:
            return "Too many open files";
        case ERROR_ACCESS_DENIED:
            return "File access denied";
        case kReadBeyondEndOfFile:
            return "Read beyond end of file";
        case kDiskFull:
            return "Disk full";
        case kInvalidNumericInput:
            return "Invalid numeric input";
        default:
            return "I/O error " + std::to_string(code);
    }
}

#else

// POSIX error numbers worded by the nearest row of the table.
std::string FileError::FileErrorMessage(int code) {
    switch (code) {
        case ENOENT:
            return "File not found";
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:  // symbolic links that lead back to themselves
            return "Invalid filename";
        // EMFILE is the process's own limit, ENFILE the whole system's.
        case EMFILE:
        case ENFILE:
            return "Too many open files";
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return "File access denied";
        case ENOSPC:
        // A user's quota can run out while the disk still has room.
        case EDQUOT:
            return "Disk full";
        default:
            return "I/O error " + std::to_string(code);
    }
}

#endif

}  // namespace ase2heat
