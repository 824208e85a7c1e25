#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include "file_error.hpp"
#include "native_file.hpp"
#include "system_calls.hpp"

namespace ase2heat::native {

SystemCalls system_calls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
    [](int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); },
    [](int fd) { return ::close(fd); },
    [](char* name_template, int flags) { return ::mkostemp(name_template, flags); },
    [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); },
    [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](const char* from, const char* to) { return ::rename(from, to); },
};

namespace {

int Fd(Handle handle) {
    return static_cast<int>(handle);
}

CannotCreateFileError CannotCreate(const std::string& path, int code) {
    return CannotCreateFileError(path, code, std::strerror(code));
}

// Repeats a call that a signal interrupted before it did anything.
template <typename Call>
auto RetryInterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

int Open(const std::string& path, int flags, mode_t mode = 0) {
    return RetryInterrupted([&] { return system_calls.open(path.c_str(), flags, mode); });
}

// ---- Temporary files that a signal must not leave behind ----

// A signal handler may read this at any moment, so it is fixed in size and
// a slot's name is complete before the slot is marked used.
struct PendingRemoval {
    volatile std::sig_atomic_t used;
    char path[PATH_MAX];
};
PendingRemoval pending_removals[4];

void RemoveOnSignal(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return;
    }
    for (PendingRemoval& slot : pending_removals) {
        if (!slot.used) {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            std::atomic_signal_fence(std::memory_order_release);
            slot.used = 1;
            return;
        }
    }
}

void KeepOnSignal(const std::string& path) {
    for (PendingRemoval& slot : pending_removals) {
        if (slot.used && path == slot.path) {
            slot.used = 0;
        }
    }
}

// The signals that remove pending files.
constexpr int kRemovalSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the removal signals back for its lifetime: one that arrived after a
// temporary file was made but before it was noted for removal would leave
// it behind. A signal held back is delivered when they are let through.
class RemovalSignalsHeld {
  public:
    RemovalSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kRemovalSignals) {
            sigaddset(&held, signal);
        }
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    RemovalSignalsHeld(const RemovalSignalsHeld&) = delete;
    RemovalSignalsHeld& operator=(const RemovalSignalsHeld&) = delete;
    ~RemovalSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

  private:
    sigset_t before_;
};

extern "C" void RemovePendingFilesAndDie(int signal) {
    for (const PendingRemoval& slot : pending_removals) {
        if (slot.used) {
            ::unlink(slot.path);
        }
    }
    // Delivered with the default action once this handler returns, so the
    // program ends the way the sender expects.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// ---- Names of outputs ----

std::optional<int> DescriptorNumber(std::string_view digits) {
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

// The descriptor a name stands for: opening "/dev/stdout" or "/dev/fd/N"
// by name would start a new file description at offset 0 without the
// append flag, and replacing it would throw away what the shell put in the
// file behind it.
std::optional<int> DescriptorNamed(std::string_view path) {
    if (path == "/dev/stdin") {
        return STDIN_FILENO;
    }
    if (path == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (path == "/dev/stderr") {
        return STDERR_FILENO;
    }
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string_view folder :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view(own)}) {
        if (path.starts_with(folder)) {
            return DescriptorNumber(path.substr(folder.size()));
        }
    }
    return std::nullopt;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a chain of symbolic links ends: the file to replace, or to create
// when the last link points at nothing yet (as a shell's ">" creates it).
// Stops early at a name that stands for an open descriptor.
struct LinkEnd {
    std::string path;
    std::optional<int> descriptor;
};

LinkEnd FollowLinks(std::string path) {
    // As many links as the kernel follows before it gives up with ELOOP,
    // which opening the last one then reports.
    for (int hop = 0; hop < 40; ++hop) {
        if (const std::optional<int> descriptor = DescriptorNamed(path)) {
            return {path, descriptor};
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        std::vector<char> link(PATH_MAX);
        const ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
        if (size <= 0 || static_cast<std::size_t>(size) == link.size()) {
            break;
        }
        const std::string to(link.data(), static_cast<std::size_t>(size));
        path = to.front() == '/' ? to : FolderOf(path) + "/" + to;
    }
    return {path, std::nullopt};
}

OutputTarget InPlace(int fd) {
    return {fd, true, {}, {}};
}

OutputTarget ThroughDescriptor(const std::string& path, int descriptor) {
    if (::fcntl(descriptor, F_GETFD) < 0) {
        throw CannotCreate(path, errno);
    }
    return {descriptor, false, {}, {}};
}

// A replacement keeps the owner (where the program may set it, as root can)
// and the mode of the file it replaces; a new file gets the usual mode
// under the process's umask.
void TakeOwnerAndMode(int fd, const struct stat* old, const std::string& path) {
    mode_t mode;
    if (old != nullptr) {
        if (system_calls.fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Not allowed to give the file away; the group may still be ours to keep.
            system_calls.fchown(fd, static_cast<uid_t>(-1), old->st_gid);
        }
        mode = old->st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (system_calls.fchmod(fd, mode) != 0) {
        throw CannotCreate(path, errno);
    }
}

}  // namespace

Handle StandardInput() {
    return STDIN_FILENO;
}

Handle StandardOutput() {
    return STDOUT_FILENO;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

void ReserveStandardHandles() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // Open the wrong way round, so reading or writing fails with EBADF.
        // The lower standard descriptors are open by now, so this takes fd.
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::close(held);
        }
    }
}

void RemoveTemporaryFilesOnSignals() {
    for (const int signal : kRemovalSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemovePendingFilesAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

Handle OpenForReading(const std::string& path) {
    const int fd = Open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw FileError(errno);
    }
    // Linux opens a folder for reading without complaint; a folder is not
    // an input file, so refuse it here rather than fail on the first read.
    // Once open, a FIFO or device is read the usual, blocking way.
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
        system_calls.close(fd);
        throw FileError(code);
    }
    return fd;
}

std::size_t ReadSome(Handle handle, char* buffer, std::size_t size) {
    const ssize_t n = RetryInterrupted([&] { return system_calls.read(Fd(handle), buffer, size); });
    if (n < 0) {
        throw FileError(errno);
    }
    return static_cast<std::size_t>(n);
}

OutputTarget OpenOutput(const std::string& path) {
    const LinkEnd end = FollowLinks(path);
    if (end.descriptor) {
        return ThroughDescriptor(path, *end.descriptor);
    }
    struct stat old {};
    const bool exists = ::stat(end.path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        const int fd = Open(end.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            throw CannotCreate(path, errno);
        }
        return InPlace(fd);
    }

    // Refused, as a shell's ">" refuses it, when the user may not write the
    // file, although its folder would let us replace it.
    const int in_place = exists ? Open(end.path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    if (exists && in_place < 0) {
        throw CannotCreate(path, errno);
    }
    // The name does not grow with the target's, which may be as long as the
    // system allows.
    std::string temporary = FolderOf(end.path) + "/.ase2heat-XXXXXX";
    int fd;
    int create_error;
    {
        const RemovalSignalsHeld held;
        fd = RetryInterrupted([&] { return system_calls.mkostemp(temporary.data(), O_CLOEXEC); });
        create_error = errno;
        if (fd >= 0) {
            RemoveOnSignal(temporary);
        }
    }
    if (fd < 0) {
        int code = create_error;
        // A folder that takes no new file may still hold a file the user may
        // write: that is written in place.
        if (in_place >= 0 && (code == EACCES || code == EPERM)) {
            if (system_calls.ftruncate(in_place, 0) == 0) {
                return InPlace(in_place);
            }
            code = errno;
        }
        if (in_place >= 0) {
            system_calls.close(in_place);
        }
        throw CannotCreate(path, code);
    }
    if (in_place >= 0) {
        system_calls.close(in_place);
    }
    try {
        TakeOwnerAndMode(fd, exists ? &old : nullptr, path);
    } catch (...) {
        system_calls.close(fd);
        Remove(temporary);
        throw;
    }
    return {fd, true, temporary, end.path};
}

void MoveOver(const std::string& temporary, const std::string& replaces, const std::string& name) {
    if (system_calls.rename(temporary.c_str(), replaces.c_str()) != 0) {
        throw CannotCreate(name, errno);
    }
    KeepOnSignal(temporary);
}

void Remove(const std::string& temporary) noexcept {
    ::unlink(temporary.c_str());
    KeepOnSignal(temporary);
}

void WriteAll(Handle handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = RetryInterrupted(
            [&] { return system_calls.write(Fd(handle), bytes.data(), bytes.size()); });
        if (n <= 0) {
            // Writing nothing to a file that is not full is an I/O fault too.
            throw StreamWriteError(n < 0 ? errno : EIO);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Close(Handle handle) {
    // After EINTR the descriptor is gone on Linux; retrying could close
    // another file's.
    if (system_calls.close(Fd(handle)) != 0 && errno != EINTR) {
        throw StreamWriteError(errno);
    }
}

void CloseQuietly(Handle handle) noexcept {
    system_calls.close(Fd(handle));
}

}  // namespace ase2heat::native
