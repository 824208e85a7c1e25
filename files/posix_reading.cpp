// Reading input files and pipes: opening them as cat does, and reading
// ahead.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "posix_descriptor.hpp"

namespace ase2heat::native {

namespace {

// Waits until a FIFO opened without waiting has a writer, or had one that
// has gone: Linux reports the end of the input (POLLHUP) only once a writer
// has come since the FIFO was opened, and bytes as soon as they are there.
void WaitForWriter(int fd) {
    pollfd waited{fd, POLLIN, 0};
    while (::poll(&waited, 1, -1) < 0) {
        if (errno != EINTR) {
            throw FileError(errno);
        }
    }
}

}  // namespace

Handle StandardInput() {
    return STDIN_FILENO;
}

void Seek(Handle handle, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        system_calls.lseek(Fd(handle), static_cast<off_t>(offset), SEEK_SET) < 0) {
        throw FileError(offset > static_cast<std::uint64_t>(INT64_MAX) ? EOVERFLOW : errno);
    }
}

void Rewind(Handle handle) {
    Seek(handle, 0);
}

Handle OpenForReading(const std::string& path, FifoOpening fifo) {
    // A FIFO to wait on is opened as cat opens it, waiting for a writer: a
    // writer already waiting is let through by that open and read. Opened
    // without waiting and then again, the first open would let it write and
    // go, and closing that descriptor would throw its bytes away.
    struct stat named {};
    const bool wait_in_open = fifo == FifoOpening::kWaitForWriter &&
                              ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
    // Anything else is opened without waiting, so that a device that blocks
    // on opening (a terminal line waiting for its carrier) does not hang the
    // program.
    const int fd = Open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | (wait_in_open ? 0 : O_NONBLOCK));
    if (fd < 0) {
        throw FileError(errno);
    }
    OwnedDescriptor opened(fd);
    // Linux opens a folder for reading without complaint; a folder is not
    // an input file, so refuse it here rather than fail on the first read.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        throw FileError(S_ISDIR(info.st_mode) ? EISDIR : errno);
    }
    // A FIFO that took the name after it was looked at, opened without
    // waiting: it reads as empty until a writer comes, so wait for one
    // where asked to, on this descriptor.
    if (S_ISFIFO(info.st_mode) && fifo == FifoOpening::kWaitForWriter && !wait_in_open) {
        WaitForWriter(fd);
    }
    // Once open, a device is read the usual, blocking way.
    const int flags = system_calls.fcntl(fd, F_GETFL, 0);
    if (flags < 0 || system_calls.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw FileError(errno);
    }
    return opened.release();
}

std::size_t ReadSome(Handle handle, char* buffer, std::size_t size) {
    const ssize_t n = RetryInterrupted([&] { return system_calls.read(Fd(handle), buffer, size); });
    if (n < 0) {
        throw FileError(errno);
    }
    return static_cast<std::size_t>(n);
}

int NotAFileError() {
    return EISDIR;
}

std::optional<std::uint64_t> RegularFileSize(Handle handle) {
    struct stat info {};
    if (::fstat(Fd(handle), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t ReadSomeAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size) {
    // Past what off_t can say there is nothing to read.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return 0;
    }
    const ssize_t n = RetryInterrupted(
        [&] { return system_calls.pread(Fd(handle), buffer, size, static_cast<off_t>(offset)); });
    if (n < 0) {
        throw FileError(errno);
    }
    return static_cast<std::size_t>(n);
}

unsigned ProcessorCount() {
    // Linux's set for the program as a whole, which taskset and cgroups
    // narrow; a larger machine than the set can hold counts as that many.
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (::sched_getaffinity(0, sizeof processors, &processors) != 0) {
        return CPU_SETSIZE;
    }
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&processors)));
}

bool CanReadAhead(Handle) {
    // Reading ahead gains only with a second processor to read on.
    return ProcessorCount() > 1;
}

bool WaitReadable(Handle handle, int milliseconds) {
    pollfd waited{Fd(handle), POLLIN, 0};
    const int ready = ::poll(&waited, 1, milliseconds);
    // Interrupted counts as the time running out: the caller asks again.
    // Any other failure is the read's to report.
    return ready > 0 || (ready < 0 && errno != EINTR);
}

}  // namespace ase2heat::native
