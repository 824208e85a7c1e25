// Descriptors: the table's calls repeated when a signal interrupts them,
// descriptors closed on every way out, and the close and flush whose
// failures are write errors.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "posix_descriptor.hpp"

namespace ase2heat::native {

int Fd(Handle handle) {
    return static_cast<int>(handle);
}

// The code is passed in rather than read from errno here, so a caller takes it before another call
// can change it.
CannotCreateFileError CannotCreate(const std::string& path, int code) {
    return CannotCreateFileError(path, code, std::strerror(code));
}

// Returns -1 with errno set instead of throwing, so callers can treat a code such as EEXIST as an
// ordinary answer. The mode counts only when the flags create a file.
int Open(const std::string& path, int flags, mode_t mode) {
    return RetryInterrupted([&] { return system_calls.open(path.c_str(), flags, mode); });
}

int OpenAt(int folder, const std::string& name, int flags, mode_t mode) {
    return RetryInterrupted([&] { return system_calls.openat(folder, name.c_str(), flags, mode); });
}

void Close(Handle handle) {
    // After EINTR the descriptor is gone on Linux; retrying could close
    // another file's.
    if (system_calls.close(Fd(handle)) != 0 && errno != EINTR) {
        throw StreamWriteError(errno);
    }
}

void Sync(int fd) {
    // An interrupted fsync is repeated, so the errno tested is that of the last try.
    if (RetryInterrupted([&] { return system_calls.fsync(fd); }) != 0 && errno != EINVAL) {
        throw StreamWriteError(errno);
    }
}

// Asks fstat rather than seeking to the end, which leaves the descriptor's write position where it
// is.
off_t SizeOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw StreamWriteError(errno);
    }
    return info.st_size;
}

// Each entry passes its arguments straight on and keeps the system's convention of -1 with errno;
// repeating after EINTR is left to the callers. The designated initializers must stay in the order
// in which SystemCalls declares its members.
SystemCalls system_calls = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int folder, const char* path, int flags,
                 mode_t mode) { return ::openat(folder, path, flags, mode); },
    .read = [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
    .write = [](int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); },
    .close = [](int fd) { return ::close(fd); },
    .fsync = [](int fd) { return ::fsync(fd); },
    .fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); },
    .fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    .fsetxattr = [](int fd, const char* name, const void* value, std::size_t size,
                    int flags) { return ::fsetxattr(fd, name, value, size, flags); },
    .ftruncate = [](int fd, off_t length) { return ::ftruncate(fd, length); },
    .linkat = [](int from_folder, const char* from, int to_folder, const char* to,
                 int flags) { return ::linkat(from_folder, from, to_folder, to, flags); },
    .renameat = [](int from_folder, const char* from, int to_folder,
                   const char* to) { return ::renameat(from_folder, from, to_folder, to); },
    .renameat2 =
        [](int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
#ifdef RENAME_EXCHANGE
            return ::renameat2(from_folder, from, to_folder, to, flags);
#else
            // Fails the way the kernel refuses a flag it does not support, so callers need only
            // one check for both cases.
            errno = EINVAL;
            return -1;
#endif
        },
    .fallocate = [](int fd, int mode, off_t offset,
                    off_t length) { return ::fallocate(fd, mode, offset, length); },
    .pread = [](int fd, void* buffer, std::size_t size,
                off_t offset) { return ::pread(fd, buffer, size, offset); },
};

void WriteAll(Handle handle, std::string_view bytes) {
    while (!bytes.empty()) {
        // One write may take only part of the bytes: if 4 of 10 are taken, the next turn offers
        // the other 6. An empty view makes no system call, so flushing an empty buffer costs
        // nothing. After a failure the bytes already taken stay written, and the caller is not
        // told how many there were.
        const ssize_t n = RetryInterrupted(
            [&] { return system_calls.write(Fd(handle), bytes.data(), bytes.size()); });
        // A result of 0 leaves errno unset, hence the fixed EIO; going round again instead could
        // loop without end.
        if (n <= 0) {
            // Writing nothing to a file that is not full is an I/O fault too.
            throw StreamWriteError(n < 0 ? errno : EIO);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Drops the result of close, so it can run while another error is being handled. It may still
// change errno, so a caller that needs the earlier code saves it first.
void CloseQuietly(Handle handle) noexcept {
    system_calls.close(Fd(handle));
}

}  // namespace ase2heat::native
