#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_error.hpp"
#include "native_file.hpp"
#include "output_file.hpp"

namespace ase2heat::native {

namespace {

int Fd(Handle handle) {
    return static_cast<int>(handle);
}

OutputFileError CannotCreate(const std::string& path, int code) {
    return CannotCreateFileError(path, code, std::strerror(code));
}

// A replacement keeps the mode of the file it replaces; a new file gets the
// usual mode under the process's umask.
mode_t ModeFor(const std::string& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        return info.st_mode & 07777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

Handle StandardInput() {
    return STDIN_FILENO;
}

Handle StandardOutput() {
    return STDOUT_FILENO;
}

Handle OpenForReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw FileError(errno);
    }
    // Linux opens a folder for reading without complaint; a folder is not
    // an input file, so refuse it here rather than fail on the first read.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw FileError(code);
    }
    return fd;
}

std::size_t ReadSome(Handle handle, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(Fd(handle), buffer, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            throw FileError(errno);
        }
    }
}

Handle CreateForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw CannotCreate(path, errno);
    }
    return fd;
}

std::optional<Replacement> CreateReplacement(const std::string& path) {
    std::string target = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmp-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        throw CannotCreate(path, errno);
    }
    if (::fchmod(fd, ModeFor(target)) != 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(name.data());
        throw CannotCreate(path, code);
    }
    return Replacement{fd, name.data(), target};
}

void MoveOver(const std::string& temporary, const std::string& target) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        throw CannotCreate(target, errno);
    }
}

void Remove(const std::string& path) noexcept {
    ::unlink(path.c_str());
}

void WriteAll(Handle handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(Fd(handle), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw StreamWriteError(n < 0 ? errno : EIO);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Close(Handle handle) {
    // After EINTR the descriptor is gone on Linux; retrying could close
    // another file's.
    if (::close(Fd(handle)) != 0 && errno != EINTR) {
        throw StreamWriteError(errno);
    }
}

void CloseQuietly(Handle handle) noexcept {
    ::close(Fd(handle));
}

}  // namespace ase2heat::native
