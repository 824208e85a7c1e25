#include "file_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "file_error.hpp"

namespace ase2heat {

FileSource::FileSource(const std::string& path) : fd_(-1), owned_(true) {
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        throw FileError(errno);
    }
    // Linux opens a folder for reading without complaint; a folder is not
    // an input file, so refuse it here rather than fail on the first read.
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd_);
        throw FileError(code);
    }
}

FileSource::FileSource(FileSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_) {}

FileSource::~FileSource() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

std::size_t FileSource::Read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            throw FileError(errno);
        }
    }
}

}  // namespace ase2heat
