#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace ase2heat {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

OutputFileError CannotCreate(const std::string& path, int code) {
    std::string reason = std::strerror(code);
    while (!reason.empty() &&
           (reason.back() == '.' || std::isspace(static_cast<unsigned char>(reason.back())))) {
        reason.pop_back();
    }
    return OutputFileError(code, "Cannot create file \"" + path + "\". " + reason);
}

OutputFileError StreamWriteError(int code) {
    return OutputFileError(code, "Stream write error");
}

mode_t NewFileMode(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return info.st_mode & 07777;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(int fd, std::string path, bool owned, std::string replaces)
    : fd_(fd), path_(std::move(path)), owned_(owned), replaces_(std::move(replaces)) {
    buffer_.reserve(kBufferSize);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      owned_(other.owned_),
      replaces_(std::move(other.replaces_)),
      buffer_(std::move(other.buffer_)) {}

OutputFile::~OutputFile() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

OutputFile OutputFile::Create(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw CannotCreate(path, errno);
    }
    return OutputFile(fd, path, true);
}

OutputFile OutputFile::CreateReplacing(const std::string& path) {
    std::string target = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return Create(path);
    }
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmp-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        throw CannotCreate(path, errno);
    }
    OutputFile file(fd, name.data(), true, target);
    if (::fchmod(fd, NewFileMode(target)) != 0) {
        const int code = errno;
        file.Discard();
        throw CannotCreate(path, code);
    }
    return file;
}

OutputFile OutputFile::StandardOutput() {
    return OutputFile(STDOUT_FILENO, "-", false);
}

void OutputFile::WriteLarge(std::string_view bytes) {
    Flush();
    if (bytes.size() >= kBufferSize) {
        WriteThrough(bytes);
    } else {
        buffer_.append(bytes);
    }
}

void OutputFile::Flush() {
    WriteThrough(buffer_);
    buffer_.clear();
}

void OutputFile::WriteThrough(std::string_view rest) {
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw StreamWriteError(n < 0 ? errno : EIO);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void OutputFile::Close() {
    Flush();
    if (owned_ && fd_ >= 0) {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) {
            throw StreamWriteError(errno);
        }
    }
}

void OutputFile::Commit() {
    Close();
    if (!replaces_.empty() && ::rename(path_.c_str(), replaces_.c_str()) != 0) {
        const int code = errno;
        Discard();
        throw CannotCreate(replaces_, code);
    }
}

void OutputFile::Discard() noexcept {
    if (owned_ && fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    if (!replaces_.empty()) {
        ::unlink(path_.c_str());
    }
}

}  // namespace ase2heat
