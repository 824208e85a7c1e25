#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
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
#ifdef __linux__
    [](int fd, int mode, off_t offset, off_t length) {
        return ::fallocate(fd, mode, offset, length);
    },
#else
    [](int, int, off_t, off_t) {
        errno = EOPNOTSUPP;
        return -1;
    },
#endif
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

// The signals that end the program by default and that a user, a shell or
// the system sends to stop it: GNU sort's list, the user signals and the
// real-time ones. Each removes the pending files first. (The faults, such as
// SIGSEGV, are left alone: after one nothing in the program can be trusted.)
sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGIO, SIGPROF,
                             SIGVTALRM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2}) {
        sigaddset(&signals, signal);
    }
#ifdef SIGPWR
    sigaddset(&signals, SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigaddset(&signals, SIGSTKFLT);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&signals, signal);
    }
    return signals;
}

// Holds the ending signals back for its lifetime: one that arrived after a
// temporary file was made but before it was noted for removal would leave
// it behind, and one in the middle of an overwrite would leave the file
// half old, half new. A signal held back is delivered when they are let
// through.
class EndingSignalsHeld {
  public:
    EndingSignalsHeld() {
        const sigset_t held = EndingSignals();
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
    ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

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

// A descriptor's number as the system names it: decimal digits, no sign,
// no leading zero.
std::optional<int> DescriptorNumber(std::string_view digits) {
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        digits.front() == '-' || (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    return number;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The descriptor a name stands for, however it is spelled (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, /dev/fd/./N, ...): a name in this process's
// folder of descriptors, once the folder part is resolved. Opening it by
// name would start a new file description at offset 0 without the append
// flag, and replacing it would throw away what the shell put in the file
// behind it. (/dev/stdout and the like are links into that folder, which
// FollowLinks follows before asking.)
std::optional<int> DescriptorNamed(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<int> number = DescriptorNumber(std::string_view(path).substr(slash + 1));
    char resolved[PATH_MAX];
    if (!number || ::realpath(FolderOf(path).c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    const std::string_view folder = resolved;
    const std::string process = "/proc/" + std::to_string(::getpid());
    // /proc/thread-self/fd resolves to PROCESS/task/THREAD/fd.
    const bool thread_folder = folder.starts_with(process + "/task/") && folder.ends_with("/fd") &&
                               std::count(folder.begin(), folder.end(), '/') == 5;
    if (folder == process + "/fd" || thread_folder) {
        return number;
    }
    return std::nullopt;
}

// Where a chain of symbolic links ends: the file to replace, or to create
// when the last link points at nothing yet (as a shell's ">" creates it).
// Stops early at a name that stands for an open descriptor.
struct LinkEnd {
    std::string path;
    std::optional<int> descriptor;
};

// Throws CannotCreateFileError naming name for a chain longer than the
// kernel follows (a loop of links), as a shell's ">" fails on it.
LinkEnd FollowLinks(std::string path, const std::string& name) {
    // As many links as the kernel follows before it gives up with ELOOP.
    constexpr int kMostLinks = 40;
    for (int hop = 0;; ++hop) {
        if (const std::optional<int> descriptor = DescriptorNamed(path)) {
            return {path, descriptor};
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return {path, std::nullopt};
        }
        if (hop == kMostLinks) {
            throw CannotCreate(name, ELOOP);
        }
        std::vector<char> link(PATH_MAX);
        const ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
        if (size <= 0 || static_cast<std::size_t>(size) == link.size()) {
            return {path, std::nullopt};
        }
        const std::string to(link.data(), static_cast<std::size_t>(size));
        path = to.front() == '/' ? to : FolderOf(path) + "/" + to;
    }
}

OutputTarget ThroughDescriptor(const std::string& path, int descriptor) {
    if (::fcntl(descriptor, F_GETFD) < 0) {
        throw CannotCreate(path, errno);
    }
    return OutputTarget::Direct(descriptor, false);
}

// Closes a written file; a failure, such as data the system could not
// flush, throws OutputFileError ("Stream write error").
void Close(Handle handle) {
    // After EINTR the descriptor is gone on Linux; retrying could close
    // another file's.
    if (system_calls.close(Fd(handle)) != 0 && errno != EINTR) {
        throw StreamWriteError(errno);
    }
}

void Remove(const std::string& temporary) noexcept {
    ::unlink(temporary.c_str());
    KeepOnSignal(temporary);
}

// A descriptor closed on every way out unless released.
class OwnedDescriptor {
  public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() {
        if (fd_ >= 0) {
            system_calls.close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

struct MadeFile {
    int fd;
    // Empty for a file made without a name.
    std::string path;
    int error;
};

// Makes a new file in folder under a name that does not grow with the
// target's, which may be as long as the system allows. A named one is noted
// for removal on an ending signal; an unnamed one is gone with its
// descriptor.
MadeFile MakeFileIn(const std::string& folder, bool named) {
    std::string path = folder + "/.ase2heat-XXXXXX";
    const EndingSignalsHeld held;
    const int fd = RetryInterrupted([&] { return system_calls.mkostemp(path.data(), O_CLOEXEC); });
    const int error = errno;
    if (fd >= 0) {
        if (named) {
            RemoveOnSignal(path);
        } else {
            ::unlink(path.c_str());
            path.clear();
        }
    }
    return {fd, fd >= 0 ? path : std::string(), error};
}

std::string TemporaryFolder() {
    const char* const folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A new file gets the usual mode under the process's umask.
void SetNewFileMode(int fd, const std::string& path) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (system_calls.fchmod(fd, 0666 & ~mask) != 0) {
        throw CannotCreate(path, errno);
    }
}

// Gives the new file fd the old file's owner, group and mode, as far as the
// program may, and says whether it now has all three: only then may it take
// the old file's place.
bool TakesOwnerAndMode(int fd, const struct stat& old) {
    if (system_calls.fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not allowed to give the file away; the group may still be ours to keep.
        system_calls.fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    struct stat now {};
    return system_calls.fchmod(fd, old.st_mode & 07777) == 0 && ::fstat(fd, &now) == 0 &&
           now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
           (now.st_mode & 07777) == (old.st_mode & 07777);
}

// Renames that fail for what the folder or the target is, not for a fault:
// a sticky folder, a file mounted over. The target can still be overwritten.
bool RenameRefusedByFolder(int error) {
    return error == EACCES || error == EPERM || error == EBUSY;
}

// Copies the whole of spool over target from its start and cuts target to
// that length, with the ending signals held back. Room for the new bytes is
// reserved first, so that a full disk is found before the old bytes are
// touched. Throws OutputFileError ("Stream write error").
void Overwrite(int spool, int target) {
    struct stat info {};
    if (::fstat(spool, &info) != 0) {
        throw StreamWriteError(errno);
    }
    const EndingSignalsHeld held;
#ifdef FALLOC_FL_KEEP_SIZE
    constexpr int kReserveOnly = FALLOC_FL_KEEP_SIZE;
#else
    constexpr int kReserveOnly = 0;
#endif
    if (info.st_size > 0 && system_calls.fallocate(target, kReserveOnly, 0, info.st_size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        throw StreamWriteError(errno);
    }
    if (::lseek(spool, 0, SEEK_SET) != 0 || ::lseek(target, 0, SEEK_SET) != 0) {
        throw StreamWriteError(errno);
    }
    constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
    const std::unique_ptr<char[]> block(new char[kCopyBlock]);
    for (;;) {
        const ssize_t n =
            RetryInterrupted([&] { return system_calls.read(spool, block.get(), kCopyBlock); });
        if (n < 0) {
            throw StreamWriteError(errno);
        }
        if (n == 0) {
            break;
        }
        WriteAll(target, {block.get(), static_cast<std::size_t>(n)});
    }
    if (system_calls.ftruncate(target, info.st_size) != 0) {
        throw StreamWriteError(errno);
    }
}

// Forgets the temporary file, which has taken the target's place: a signal
// no longer removes it.
void ForgetTemporary(OutputTarget& target) {
    KeepOnSignal(target.temporary);
    target.temporary.clear();
}

// Removes the temporary file, which is not to take the target's place, and
// forgets it.
void RemoveTemporary(OutputTarget& target) noexcept {
    if (!target.temporary.empty()) {
        Remove(target.temporary);
        target.temporary.clear();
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
    const sigset_t ending = EndingSignals();
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&ending, signal) != 1) {
            continue;
        }
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemovePendingFilesAndDie;
        // One removal at a time; a second signal ends the program after it.
        action.sa_mask = ending;
        ::sigaction(signal, &action, nullptr);
    }
}

void WriteStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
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
    using Kind = OutputTarget::Kind;
    const LinkEnd end = FollowLinks(path, path);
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
        return OutputTarget::Direct(fd, true);
    }
    const std::string folder = FolderOf(end.path);
    if (!exists) {
        MadeFile made = MakeFileIn(folder, true);
        if (made.fd < 0) {
            throw CannotCreate(path, made.error);
        }
        OutputTarget target{Kind::kReplace, made.fd, true, made.path, end.path};
        try {
            SetNewFileMode(made.fd, path);
        } catch (...) {
            DiscardOutput(target);
            throw;
        }
        return target;
    }

    // Refused, as a shell's ">" refuses it, when the user may not write the
    // file, although its folder might let us replace it. Nothing is written
    // to it before the output is committed.
    OwnedDescriptor old_file(Open(end.path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (old_file.get() < 0) {
        throw CannotCreate(path, errno);
    }
    MadeFile made = MakeFileIn(folder, true);
    if (made.fd >= 0) {
        // A file with another name must stay one file with it.
        if (old.st_nlink == 1 && TakesOwnerAndMode(made.fd, old)) {
            return {Kind::kReplace, made.fd, true, made.path, end.path};
        }
        return {Kind::kOverwrite, made.fd, true, made.path, end.path, old_file.release()};
    }
    // A folder that takes no new file may still hold a file the user may
    // write: the output waits in the system's temporary folder.
    if (made.error == EACCES || made.error == EPERM) {
        made = MakeFileIn(TemporaryFolder(), false);
        if (made.fd >= 0) {
            return {Kind::kOverwrite, made.fd, true, {}, end.path, old_file.release()};
        }
    }
    throw CannotCreate(path, made.error);
}

void CommitOutput(OutputTarget& target, const std::string& name) {
    using Kind = OutputTarget::Kind;
    switch (target.kind) {
        case Kind::kDirect:
            if (target.owned) {
                Close(std::exchange(target.handle, kNoHandle));
            }
            return;
        case Kind::kReplace: {
            // Kept to copy from, should the folder refuse the rename.
            const OwnedDescriptor spool(::fcntl(Fd(target.handle), F_DUPFD_CLOEXEC, 0));
            Close(std::exchange(target.handle, kNoHandle));
            if (system_calls.rename(target.temporary.c_str(), target.target.c_str()) == 0) {
                ForgetTemporary(target);
                return;
            }
            const int error = errno;
            struct stat old {};
            if (!RenameRefusedByFolder(error) || spool.get() < 0 ||
                ::stat(target.target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
                throw CannotCreate(name, error);
            }
            OwnedDescriptor old_file(
                Open(target.target, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
            if (old_file.get() < 0) {
                throw CannotCreate(name, error);
            }
            Overwrite(spool.get(), old_file.get());
            Close(old_file.release());
            RemoveTemporary(target);
            return;
        }
        case Kind::kOverwrite: {
            const OwnedDescriptor spool(static_cast<int>(std::exchange(target.handle, kNoHandle)));
            Overwrite(spool.get(), Fd(target.overwrite));
            Close(std::exchange(target.overwrite, kNoHandle));
            RemoveTemporary(target);
            return;
        }
    }
}

void DiscardOutput(OutputTarget& target) noexcept {
    if (target.owned && target.handle != kNoHandle) {
        CloseQuietly(std::exchange(target.handle, kNoHandle));
    }
    if (target.overwrite != kNoHandle) {
        CloseQuietly(std::exchange(target.overwrite, kNoHandle));
    }
    RemoveTemporary(target);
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

void CloseQuietly(Handle handle) noexcept {
    system_calls.close(Fd(handle));
}

bool CanReadAhead(Handle) {
    // Reading ahead gains only with a second processor to read on.
    cpu_set_t processors;
    CPU_ZERO(&processors);
    return ::sched_getaffinity(0, sizeof processors, &processors) != 0 ||
           CPU_COUNT(&processors) > 1;
}

bool WaitReadable(Handle handle, int milliseconds) {
    pollfd waited{Fd(handle), POLLIN, 0};
    const int ready = ::poll(&waited, 1, milliseconds);
    // Interrupted counts as the time running out: the caller asks again.
    // Any other failure is the read's to report.
    return ready > 0 || (ready < 0 && errno != EINTR);
}

std::thread StartThreadWithoutSignals(std::function<void()> body) {
    // A new thread starts with its creator's signal mask.
    const EndingSignalsHeld held;
    return std::thread(std::move(body));
}

}  // namespace ase2heat::native
