/*
 * Maps errno codes to short fixed messages, several codes sharing one text. A code without a case
 * of its own keeps its number in the message, so 5 gives "I/O error 5".
 */
#include "file_error.hpp"

#include <cerrno>

namespace ase2heat {

std::string FileError::FileErrorMessage(int code) {
    switch (code) {
        case ENOENT:
            return "File not found";
        case ENOTDIR:
        case ENAMETOOLONG:
            return "Invalid filename";
        case EMFILE:
        case ENFILE:
            return "Too many open files";
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return "File access denied";
        case ENOSPC:
        case EDQUOT:
            return "Disk full";
        default:
            return "I/O error " + std::to_string(code);
    }
}

}  // namespace ase2heat
