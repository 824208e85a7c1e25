#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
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
#include <random>
#include <utility>
#include <vector>

#include "file_error.hpp"
#include "native_file.hpp"
#include "system_calls.hpp"

namespace ase2heat::native {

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
    .fallocate = [](int fd, int mode, off_t offset,
                    off_t length) { return ::fallocate(fd, mode, offset, length); },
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

int OpenAt(int folder, const std::string& name, int flags, mode_t mode = 0) {
    return RetryInterrupted([&] { return system_calls.openat(folder, name.c_str(), flags, mode); });
}

// ---- Temporary files that a signal must not leave behind ----

// A signal handler may read this at any moment, so it is fixed in size and
// a slot's name is complete before the slot is marked used. Names are the
// short ones MakeFileIn gives, in an open folder.
struct PendingRemoval {
    volatile std::sig_atomic_t used;
    int folder;
    char name[NAME_MAX + 1];
};
PendingRemoval pending_removals[4];

void RemoveOnSignal(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) {
        return;
    }
    for (PendingRemoval& slot : pending_removals) {
        if (!slot.used) {
            slot.folder = folder;
            std::memcpy(slot.name, name.c_str(), name.size() + 1);
            std::atomic_signal_fence(std::memory_order_release);
            slot.used = 1;
            return;
        }
    }
}

// A file grown by an overwrite's tail, to be cut back to its old size.
struct PendingCutBack {
    volatile std::sig_atomic_t used;
    int fd;
    off_t size;
};
PendingCutBack pending_cut_backs[2];

void CutBackOnSignal(int fd, off_t size) {
    for (PendingCutBack& slot : pending_cut_backs) {
        if (!slot.used) {
            slot.fd = fd;
            slot.size = size;
            std::atomic_signal_fence(std::memory_order_release);
            slot.used = 1;
            return;
        }
    }
}

void KeepSizeOnSignal(int fd) {
    for (PendingCutBack& slot : pending_cut_backs) {
        if (slot.used && slot.fd == fd) {
            slot.used = 0;
        }
    }
}

void KeepOnSignal(int folder, const std::string& name) {
    for (PendingRemoval& slot : pending_removals) {
        if (slot.used && slot.folder == folder && name == slot.name) {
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
// temporary file was named but before it was noted for removal would leave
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
            ::unlinkat(slot.folder, slot.name, 0);
        }
    }
    for (const PendingCutBack& slot : pending_cut_backs) {
        if (slot.used) {
            ::ftruncate(slot.fd, slot.size);
        }
    }
    // Delivered with the default action once this handler returns, so the
    // program ends the way the sender expects.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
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

// The number /proc gives this process, as /proc/self names it: in a PID
// namespace of its own that still sees the system's /proc, not getpid's.
std::string ProcessInProc() {
    char number[32];
    const ssize_t size = ::readlink("/proc/self", number, sizeof number);
    return size > 0 && static_cast<std::size_t>(size) < sizeof number
               ? std::string(number, static_cast<std::size_t>(size))
               : std::to_string(::getpid());
}

// Whether folder, a name with every link resolved, is this process's
// folder of descriptors: /proc/PID/fd, or /proc/PID/task/TID/fd, which
// /proc/thread-self/fd leads to.
bool IsDescriptorFolder(std::string_view folder) {
    const std::string process = "/proc/" + ProcessInProc();
    const bool thread_folder = folder.starts_with(process + "/task/") && folder.ends_with("/fd") &&
                               std::count(folder.begin(), folder.end(), '/') == 5;
    return folder == process + "/fd" || thread_folder;
}

// The kernel's rule for links in a sticky world-writable folder such as
// /tmp (fs.protected_symlinks), applied whatever the machine's setting,
// since the links are followed here, by hand: such a link is followed only
// when its owner is the user or the folder's owner. Anyone may plant a link
// there, and following it would let them pick a file the user may write.
bool MayFollow(const struct stat& link, int folder) {
    struct stat in {};
    if (::fstat(folder, &in) != 0) {
        return true;
    }
    const bool shared = (in.st_mode & S_ISVTX) != 0 && (in.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == in.st_uid;
}

// A folder open as a path while a name is followed through it (O_PATH),
// closed on every way out. Opened and closed with the system's own calls,
// as lstat and readlink are, not through the table, which counts the calls
// that make and write the outputs.
class PathFolder {
  public:
    PathFolder() = default;
    PathFolder(PathFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    PathFolder(const PathFolder&) = delete;
    PathFolder& operator=(const PathFolder&) = delete;
    ~PathFolder() { Reset(-1); }
    int get() const { return fd_; }
    // Opens name in this folder (in the working folder while none is open).
    bool Open(const char* name, int flags = 0) {
        Reset(RetryInterrupted([&] {
            return ::openat(fd_ >= 0 ? fd_ : AT_FDCWD, name,
                            O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
        }));
        return fd_ >= 0;
    }

  private:
    void Reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

    int fd_ = -1;
};

// Where a name leads: the folder of the file to replace, or to create when
// it is not there yet (as a shell's ">" creates it), open as a path, and
// the file's name in it, with no link left in either; or the open
// descriptor it stands for.
struct LinkEnd {
    PathFolder folder;
    // Empty for a name that ends in a slash, or in a folder.
    std::string leaf;
    // The whole name, for comparing names: absolute, unless the working
    // folder's own name is too long to have (then from it).
    std::string path;
    std::optional<int> descriptor;
};

// The parts of a path between its slashes, last first.
std::vector<std::string> PartsLastFirst(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::size_t from = slash == std::string_view::npos ? 0 : slash + 1;
        if (from < path.size()) {
            parts.emplace_back(path.substr(from));
        }
        path = path.substr(0, slash == std::string_view::npos ? 0 : slash);
    }
    return parts;
}

// Follows every link in path, in its folders as in its last name, as the
// kernel would, but applying MayFollow to each, so that no link planted in
// a shared folder leads the program anywhere. Works from open folders, one
// name at a time, so that a folder deeper than the system's longest path
// (PATH_MAX) is reached as a shell reaches it. Stops at a last name that
// stands for an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// /dev/fd/./N, ...): opening it by name would start a new file description
// at offset 0 without the append flag, and replacing it would throw away
// what the shell put in the file behind it. Throws CannotCreateFileError
// naming name for more links than the kernel follows (a loop), for a link
// MayFollow refuses, and for a folder on the way that cannot be entered,
// as a shell's ">" fails on them.
LinkEnd FollowLinks(const std::string& path, const std::string& name) {
    // As many links as the kernel follows before it gives up with ELOOP.
    constexpr int kMostLinks = 40;
    if (path.empty()) {
        throw CannotCreate(name, ENOENT);
    }
    int links = 0;
    std::vector<std::string> parts = PartsLastFirst(path);
    LinkEnd end;
    // end.folder and its name so far, with no link in either: absolute
    // (empty for the root) or, where the working folder's name is too
    // long, from it.
    std::string at;
    if (!end.folder.Open(path.front() == '/' ? "/" : ".")) {
        throw CannotCreate(name, errno);
    }
    if (path.front() != '/') {
        const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        at = cwd == nullptr ? "." : std::strcmp(cwd.get(), "/") != 0 ? cwd.get() : "";
    }
    // Goes into the folder of the last name found, which is no link.
    const auto enter = [&](const std::string& folder) {
        if (!end.folder.Open(folder.c_str(), O_NOFOLLOW)) {
            throw CannotCreate(name, errno);
        }
        at += "/" + folder;
    };
    while (!parts.empty()) {
        const std::string part = std::move(parts.back());
        parts.pop_back();
        if (!end.leaf.empty()) {
            enter(std::exchange(end.leaf, {}));
        }
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!end.folder.Open("..")) {
                throw CannotCreate(name, errno);
            }
            at = at == "." || at.ends_with("/..") ? at + "/.." : at.substr(0, at.rfind('/'));
            continue;
        }
        if (parts.empty() && IsDescriptorFolder(at)) {
            if (const std::optional<int> descriptor = DescriptorNumber(part)) {
                end.descriptor = descriptor;
                return end;
            }
        }
        struct stat info {};
        if (::fstatat(end.folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(info.st_mode)) {
            end.leaf = part;
            continue;
        }
        if (++links > kMostLinks) {
            throw CannotCreate(name, ELOOP);
        }
        if (!MayFollow(info, end.folder.get())) {
            throw CannotCreate(name, EACCES);
        }
        std::vector<char> link(PATH_MAX);
        const ssize_t size = ::readlinkat(end.folder.get(), part.c_str(), link.data(), link.size());
        if (size <= 0 || static_cast<std::size_t>(size) == link.size()) {
            throw CannotCreate(name, size < 0 ? errno : ENAMETOOLONG);
        }
        const std::string_view to(link.data(), static_cast<std::size_t>(size));
        // The link's own parts come next.
        for (std::string& added : PartsLastFirst(to)) {
            parts.push_back(std::move(added));
        }
        if (to.front() == '/') {
            if (!end.folder.Open("/")) {
                throw CannotCreate(name, errno);
            }
            at.clear();
        }
    }
    // A name that ends in a slash is a folder's, as a shell's ">" takes it.
    if (path.back() == '/') {
        at += "/" + end.leaf;
        end.leaf.clear();
    }
    end.path = at + "/" + end.leaf;
    return end;
}

// A descriptor is the caller's only when the program was started with it:
// exec closes every descriptor marked close-on-exec, and the program marks
// every one it opens so. A name such as /dev/fd/4 for the program's own new
// file is refused as a descriptor that is not open.
OutputTarget ThroughDescriptor(const std::string& path, int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFD);
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) {
        throw CannotCreate(path, flags < 0 ? errno : EBADF);
    }
    return {.kind = OutputTarget::Kind::kDirect, .handle = descriptor, .owned = false};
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

// Flushes a file's data to the disk, so that a power loss after the file
// takes its place cannot leave it empty, and a write the disk failed is
// seen. A file that cannot be flushed at all (EINVAL) has nothing to wait for.
void Sync(int fd) {
    if (RetryInterrupted([&] { return system_calls.fsync(fd); }) != 0 && errno != EINVAL) {
        throw StreamWriteError(errno);
    }
}

// A folder, open so that files are made and renamed in it however it is
// renamed meanwhile. Read access is needed to flush it; a folder the user
// may only search and write is opened as a path.
int OpenFolder(const std::string& path) {
    const int fd = Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) {
        return fd;
    }
    return Open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The same for a folder open as a path (PathFolder), with the system's own
// calls as PathFolder's.
int OpenFolder(int path) {
    const int fd =
        RetryInterrupted([&] { return ::openat(path, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd >= 0 || errno != EACCES) {
        return fd;
    }
    return ::fcntl(path, F_DUPFD_CLOEXEC, 0);
}

// Flushes a folder's entries after a rename in it, so that the new name
// survives a power loss. A folder opened as a path, or on a filesystem that
// cannot flush folders, has nothing to wait for.
// Throws OutputFileError ("Replaced but not confirmed on the disk"): the
// file holds the new text by then, whatever the disk does with it.
void SyncFolder(int folder) {
    if (RetryInterrupted([&] { return system_calls.fsync(folder); }) != 0 && errno != EBADF &&
        errno != EINVAL) {
        throw OutputFileError(errno, "Replaced but not confirmed on the disk");
    }
}

// A name for a new file that does not grow with the target's, which may be
// as long as the system allows.
std::string NewFileName() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::minstd_rand next(std::random_device{}());
    std::string name = ".ase2heat-";
    for (int i = 0; i < 8; ++i) {
        name += kLetters[next() % (sizeof kLetters - 1)];
    }
    return name;
}

// Whether an unnamed file, once written, can be given a name: through this
// process's folder of descriptors, so /proc must be there.
bool CanNameUnnamedFiles() {
    return ::access("/proc/self/fd", X_OK) == 0;
}

struct MadeFile {
    int fd;
    // The file's name in its folder; empty for a file without one.
    std::string name;
    int error;
};

// Makes a new file in folder, readable and writable, with mode under the
// process's umask or the folder's default ACL, as a shell's ">" would make
// it. It has no name (O_TMPFILE) where the filesystem allows, so that
// nothing is left behind whatever ends the program, SIGKILL and a crash
// included. Elsewhere it gets a fresh name, which is noted for removal on
// an ending signal when the file is to keep it (named) and removed at once
// otherwise.
constexpr int kNewFile = O_RDWR | O_CLOEXEC | O_NOCTTY;

// Makes a new file without a name in folder (O_TMPFILE), or fails with
// EOPNOTSUPP where the filesystem or the kernel has no such files.
MadeFile MakeUnnamedFileIn(int folder, mode_t mode) {
    const int fd = OpenAt(folder, ".", O_TMPFILE | kNewFile, mode);
    // Filesystems and kernels without unnamed files refuse them in these
    // ways; anything else is the folder's answer.
    const int error = fd >= 0 ? 0 : errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
    return {fd, {}, error};
}

MadeFile MakeFileIn(int folder, mode_t mode, bool named) {
    if (!named || CanNameUnnamedFiles()) {
        const MadeFile made = MakeUnnamedFileIn(folder, mode);
        if (made.error != EOPNOTSUPP) {
            return made;
        }
    }
    for (;;) {
        const EndingSignalsHeld held;
        std::string name = NewFileName();
        const int fd = OpenAt(folder, name, O_CREAT | O_EXCL | kNewFile, mode);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return {fd, {}, errno};
        }
        if (named) {
            RemoveOnSignal(folder, name);
        } else {
            ::unlinkat(folder, name.c_str(), 0);
            name.clear();
        }
        return {fd, name, 0};
    }
}

// Gives the unnamed file fd a fresh name in folder, through this process's
// folder of descriptors, which links the file itself; the name is noted
// for removal on an ending signal. Returns the name, or throws
// OutputFileError ("Stream write error").
std::string NameIn(int folder, int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (;;) {
        const EndingSignalsHeld held;
        std::string name = NewFileName();
        if (system_calls.linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
            RemoveOnSignal(folder, name);
            return name;
        }
        if (errno != EEXIST) {
            throw StreamWriteError(errno);
        }
    }
}

// Gives an unnamed new file the name a rename can move.
void NameNewFile(OutputTarget& target) {
    target.temporary = NameIn(Fd(target.folder), Fd(target.handle));
}

void RemoveNewFileName(OutputTarget& target) noexcept {
    if (!target.temporary.empty()) {
        ::unlinkat(Fd(target.folder), target.temporary.c_str(), 0);
        KeepOnSignal(Fd(target.folder), target.temporary);
        target.temporary.clear();
    }
}

std::string TemporaryFolder() {
    const char* const folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Inode flags a user sets with chattr (no-dump, no-atime, no-copy-on-write,
// synchronous, ...); the filesystem's own, such as ext4's extents, are not
// the user's and a new file gets them anyway.
#ifdef FS_IOC_GETFLAGS
constexpr unsigned kUserInodeFlags = FS_FL_USER_MODIFIABLE | FS_NOCOW_FL | FS_PROJINHERIT_FL;

bool HasUserInodeFlags(int fd) {
    unsigned flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kUserInodeFlags) != 0;
}
#else
bool HasUserInodeFlags(int) {
    return false;
}
#endif

// The names of a file's extended attributes, its ACLs among them, as the
// system lists them; empty where the filesystem has none.
std::vector<std::string> AttributeNames(int fd) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0) {
            return {};
        }
        std::vector<char> list(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) {
            continue;  // grew meanwhile
        }
        std::vector<std::string> names;
        for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
            names.emplace_back(list.data() + at);
            at += names.back().size() + 1;
        }
        std::sort(names.begin(), names.end());
        return names;
    }
}

// Whether the program sees every extended attribute a file may have: the
// trusted.* ones are listed only to a process that may administer the
// system (CAP_SYS_ADMIN), or none at all where the filesystem keeps none.
bool SeesEveryAttribute(int fd) {
    if (::flistxattr(fd, nullptr, 0) < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_SYS_ADMIN / 32].effective & (1U << (CAP_SYS_ADMIN % 32))) != 0;
}

// Gives fd the extended attributes of old_fd (an access ACL is one), drops
// any it has that old_fd has not (an ACL inherited from the folder), and
// says whether it now has exactly those.
bool TakesAttributes(int fd, int old_fd) {
    const std::vector<std::string> old_names = AttributeNames(old_fd);
    for (const std::string& name : AttributeNames(fd)) {
        if (!std::binary_search(old_names.begin(), old_names.end(), name)) {
            ::fremovexattr(fd, name.c_str());
        }
    }
    for (const std::string& name : old_names) {
        const ssize_t size = ::fgetxattr(old_fd, name.c_str(), nullptr, 0);
        std::vector<char> value(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
        if (size < 0 || ::fgetxattr(old_fd, name.c_str(), value.data(), value.size()) != size ||
            system_calls.fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return AttributeNames(fd) == old_names;
}

// Gives the new file fd what the old file old_fd has beside its bytes, as
// far as the program may, and says whether it now has all of it: only then
// may it take the old file's place. The owner comes first (giving a file
// away clears its set-id bits), then the mode, then the attributes, since
// an access ACL sets the mode's group bits to its mask. The mode's
// permissions for others than the owner wait until the file is complete
// (GiveFinalMode), as the file is made for its owner alone: a new file
// with a name from the start could be opened and read meanwhile.
bool TakesEverythingButTheBytes(int fd, int old_fd, const struct stat& old) {
    if (old.st_nlink != 1 || HasUserInodeFlags(old_fd)) {
        return false;  // a file with another name must stay one file with it
    }
    if (!SeesEveryAttribute(old_fd)) {
        return false;  // it may have attributes the program cannot copy
    }
    if (system_calls.fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not allowed to give the file away; the group may still be ours to keep.
        system_calls.fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    struct stat now {};
    return system_calls.fchmod(fd, old.st_mode & 07700) == 0 && TakesAttributes(fd, old_fd) &&
           ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
           (now.st_mode & 07700) == (old.st_mode & 07700);
}

// Gives a complete new file the mode of the file it replaces, last.
void GiveFinalMode(const OutputTarget& target) {
    if (target.final_mode < 0) {
        return;
    }
    const auto mode = static_cast<mode_t>(target.final_mode);
    struct stat now {};
    if (system_calls.fchmod(Fd(target.handle), mode) != 0 ||
        ::fstat(Fd(target.handle), &now) != 0) {
        throw StreamWriteError(errno);
    }
    if ((now.st_mode & 07777) != mode) {
        throw StreamWriteError(EPERM);  // as the mode was given at opening, it can be now
    }
}

// A folder whose names can only be added to, or not changed at all
// (chattr +a, +i): no new file can take an old one's place there.
bool RenamesRefused(int folder) {
    unsigned flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Renames that fail for what the folder or the target is, not for a fault:
// a sticky folder, a file mounted over. The target can still be overwritten.
bool RenameRefusedByFolder(int error) {
    return error == EACCES || error == EPERM || error == EBUSY;
}

off_t SizeOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throw StreamWriteError(errno);
    }
    return info.st_size;
}

// Filesystems that write every changed block anew (copy on write), so
// that writing over a file's old bytes needs as much free room again.
bool CopiesOnWrite(int fd) {
    constexpr long kBtrfs = 0x9123683E, kZfs = 0x2FC12FC1, kBcachefs = 0xCA451A4E;
    struct statfs info {};
    return ::fstatfs(fd, &info) == 0 &&
           (static_cast<long>(info.f_type) == kBtrfs || static_cast<long>(info.f_type) == kZfs ||
            static_cast<long>(info.f_type) == kBcachefs);
}

// Reserves room in file for the spool's size bytes without changing what
// it holds, so that a full disk is found before its old bytes are touched.
// Where the filesystem cannot reserve room (ext2, NFS, ...), Overwrite's
// order keeps the old bytes; where it copies on write, reserving does not
// cover writing over the old bytes, so that much room must be free
// besides, and a spool on the same filesystem is counted too: its blocks
// may be given to it only when it is written out, after this check (btrfs
// counts them later still).
void ReserveRoom(int file, int spool, off_t size, off_t old_size) {
    if (size > 0 && system_calls.fallocate(file, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        throw StreamWriteError(errno);
    }
    if (!CopiesOnWrite(file)) {
        return;
    }
    // Room for the filesystem's own bookkeeping of the rewritten blocks.
    constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;
    struct stat file_info {
    }, spool_info{};
    const bool spool_beside = ::fstat(file, &file_info) == 0 && ::fstat(spool, &spool_info) == 0 &&
                              file_info.st_dev == spool_info.st_dev;
    const std::uint64_t needed = static_cast<std::uint64_t>(std::min(size, old_size)) + kSlack +
                                 (spool_beside ? static_cast<std::uint64_t>(size) : 0);
    struct statvfs disk {};
    if (::fstatvfs(file, &disk) == 0 && std::uint64_t{disk.f_bavail} * disk.f_frsize < needed) {
        throw StreamWriteError(ENOSPC);
    }
}

// Copies bytes [from, to) of spool to the same place in target.
void CopyRange(int spool, int target, off_t from, off_t to) {
    if (::lseek(spool, from, SEEK_SET) != from || ::lseek(target, from, SEEK_SET) != from) {
        throw StreamWriteError(errno);
    }
    constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
    const std::unique_ptr<char[]> block(new char[kCopyBlock]);
    for (off_t left = to - from; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(left, kCopyBlock));
        const ssize_t n =
            RetryInterrupted([&] { return system_calls.read(spool, block.get(), want); });
        if (n <= 0) {
            throw StreamWriteError(n < 0 ? errno : EIO);
        }
        WriteAll(target, {block.get(), static_cast<std::size_t>(n)});
        left -= n;
    }
}

// An overwrite in two steps, so that the old bytes survive any failure a
// disk without room can cause, and a second output can still fail between
// them. ReserveForOverwrite, the first, reserves room where the filesystem
// can, which changes nothing the file shows; until the second, the file is
// cut back to its old size, which gives the room back, by DiscardOutput or
// an ending signal. Overwrite, the second, is the only one that touches
// the file's bytes, done at once and with the ending signals held back: it
// adds the part of the new text past the old file's end, which is taken
// away again when it does not fit, then writes the rest over the old bytes
// (a file with holes, on a filesystem that cannot reserve room, can still
// run out there), cuts the file to length and flushes it. Both throw
// OutputFileError ("Stream write error").
void ReserveForOverwrite(OutputTarget& target) {
    const EndingSignalsHeld held;
    // The spool's bytes on the disk first: a filesystem that gives blocks
    // only as it writes them out (btrfs, ext4) counts the spool's room
    // then, not after the room for the overwrite was judged; and the
    // recovery copy is durable before the old bytes are written over.
    Sync(Fd(target.handle));
    const int file = Fd(target.overwrite);
    const off_t old_size = SizeOf(file);
    ReserveRoom(file, Fd(target.handle), SizeOf(Fd(target.handle)), old_size);
    target.old_size = old_size;
    CutBackOnSignal(file, old_size);
}

// While the named file is written over, the spool's whole new text has a
// name of its own, beside the file or in the temporary folder, which
// SIGKILL or a crash in the middle leaves behind to recover the new text
// from (a hidden .ase2heat-XXXXXXXX file); any other way out removes it.
// Only an unnamed spool can be given one (Linux's O_TMPFILE, with /proc),
// and none is given in a folder whose names cannot be taken away again
// (chattr +a).
class RecoveryCopy {
  public:
    explicit RecoveryCopy(const OutputTarget& target)
        : folder_(target.spool_folder.empty() ? ::fcntl(Fd(target.folder), F_DUPFD_CLOEXEC, 0)
                                              : OpenFolder(target.spool_folder)) {
        if (folder_.get() < 0 || RenamesRefused(folder_.get()) || !CanNameUnnamedFiles()) {
            return;
        }
        try {
            name_ = NameIn(folder_.get(), Fd(target.handle));
        } catch (const OutputFileError&) {
            // A spool made with a name and unlinked cannot be linked again:
            // the overwrite goes on without a copy, as on other systems.
        }
    }
    RecoveryCopy(const RecoveryCopy&) = delete;
    RecoveryCopy& operator=(const RecoveryCopy&) = delete;
    ~RecoveryCopy() {
        if (!name_.empty()) {
            ::unlinkat(folder_.get(), name_.c_str(), 0);
            KeepOnSignal(folder_.get(), name_);
        }
    }

  private:
    OwnedDescriptor folder_;
    std::string name_;
};

void Overwrite(OutputTarget& target) {
    const EndingSignalsHeld held;
    const int spool = Fd(target.handle);
    const int file = Fd(target.overwrite);
    const off_t size = SizeOf(spool);
    const RecoveryCopy copy(target);
    if (size > target.old_size) {
        CopyRange(spool, file, target.old_size, size);
    }
    CopyRange(spool, file, 0, std::min<off_t>(size, target.old_size));
    // Past this point the old bytes are gone: nothing is to cut back.
    target.old_size = -1;
    KeepSizeOnSignal(file);
    if (size < SizeOf(file) && system_calls.ftruncate(file, size) != 0) {
        throw StreamWriteError(errno);
    }
    Sync(file);
}

// Cuts a file back to its old size, which takes away a tail Overwrite
// added and the room ReserveForOverwrite reserved past it.
void CutBack(OutputTarget& target) noexcept {
    if (target.old_size >= 0) {
        system_calls.ftruncate(Fd(target.overwrite), target.old_size);
        KeepSizeOnSignal(Fd(target.overwrite));
        target.old_size = -1;
    }
}

// Exchanges the names from and to in folder, whatever each names (Linux's
// renameat2); fails with EINVAL where the filesystem cannot.
int ExchangeNames(int folder, const char* from, const char* to) {
#ifdef RENAME_EXCHANGE
    return ::renameat2(folder, from, folder, to, RENAME_EXCHANGE);
#else
    errno = EINVAL;
    return -1;
#endif
}

// Puts the finished new file of a kReplace target in its place: named if it
// has no name yet, closed, renamed over the target's name, the folder
// flushed. Returns 0, or the rename's error with the new file still there.
// Keeping the old version, an existing file is exchanged with the new one
// where the filesystem can, so that temporary then names the old file, and
// target.undo says how to put it back.
int Rename(OutputTarget& target, bool keep_old) {
    using Undo = OutputTarget::Undo;
    if (target.temporary.empty()) {
        // Straight to its name when nothing has it (a new file): no second
        // name is made, which a folder that only takes new names (chattr
        // +a) would keep for ever.
        const std::string self = "/proc/self/fd/" + std::to_string(Fd(target.handle));
        if (system_calls.linkat(AT_FDCWD, self.c_str(), Fd(target.folder), target.leaf.c_str(),
                                AT_SYMLINK_FOLLOW) == 0) {
            Close(std::exchange(target.handle, kNoHandle));
            target.undo = keep_old ? Undo::kRemoveName : Undo::kNone;
            SyncFolder(Fd(target.folder));
            return 0;
        }
        if (errno != EEXIST) {
            throw StreamWriteError(errno);
        }
    }
    const int folder = Fd(target.folder);
    struct stat there {};
    const bool exists = ::fstatat(folder, target.leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    // From naming an unnamed file to the rename, SIGKILL leaves that name
    // behind: nothing else is done between them but the close, whose
    // failure (data the system could not write) must keep the old file.
    if (target.temporary.empty()) {
        NameNewFile(target);
    }
    Close(std::exchange(target.handle, kNoHandle));
    if (keep_old && exists && S_ISREG(there.st_mode) &&
        ExchangeNames(folder, target.temporary.c_str(), target.leaf.c_str()) == 0) {
        // Exchanged with what had the name then: a file that was swapped
        // for something else since is put back and the rename refused.
        if (::fstatat(folder, target.temporary.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(there.st_mode)) {
            ExchangeNames(folder, target.temporary.c_str(), target.leaf.c_str());
            return EISDIR;
        }
        target.undo = Undo::kExchangeBack;
        SyncFolder(folder);
        return 0;
    }
    if (system_calls.renameat(folder, target.temporary.c_str(), folder, target.leaf.c_str()) != 0) {
        return errno;
    }
    KeepOnSignal(folder, target.temporary);
    target.temporary.clear();
    target.undo = keep_old && !exists ? Undo::kRemoveName : Undo::kNone;
    SyncFolder(folder);
    return 0;
}

// The ending signals held back from a CommitOutputKeepingOld until its
// output is settled or restored: one in between would leave one output new
// and the other old.
struct HeldUntilSettled {
    bool held = false;
    sigset_t before;
} held_until_settled;

void HoldUntilSettled() {
    if (!held_until_settled.held) {
        const sigset_t held = EndingSignals();
        ::pthread_sigmask(SIG_BLOCK, &held, &held_until_settled.before);
        held_until_settled.held = true;
    }
}

void LetGoOfSignalsHeldUntilSettled() {
    if (held_until_settled.held) {
        held_until_settled.held = false;
        ::pthread_sigmask(SIG_SETMASK, &held_until_settled.before, nullptr);
    }
}

// Whether two paths with no link left in them may be one name to a
// filesystem that compares names blind to case or to the forms of letters
// beyond ASCII, which the program does not know: the same but for the case
// of ASCII letters, or with other letters in them.
bool MayBeOneName(std::string_view a, std::string_view b) {
    const auto beyond_ascii = [](std::string_view path) {
        return std::any_of(path.begin(), path.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a != b && (beyond_ascii(a) || beyond_ascii(b) ||
                      std::equal(a.begin(), a.end(), b.begin(), b.end(),
                                 [&](char x, char y) { return fold(x) == fold(y); }));
}

// Whether leaf_b in folder_b reaches the file leaf_a in folder_a is once
// made, as the filesystem decides: a probe file is made under a fresh name
// ending in leaf_a and looked for under the same name ending in leaf_b,
// then removed (on an ending signal too). No probe is made where it could
// not be removed again (chattr +a) or the name would be too long.
bool ReachesOnceMade(int folder_a, const std::string& leaf_a, int folder_b,
                     const std::string& leaf_b) {
    const OwnedDescriptor in_a(OpenFolder(folder_a));
    const int in_b = folder_b;
    if (in_a.get() < 0 || RenamesRefused(in_a.get())) {
        return false;
    }
    for (;;) {
        const EndingSignalsHeld held;
        const std::string fresh = NewFileName();
        const std::string probe = fresh + leaf_a;
        if (probe.size() > NAME_MAX || fresh.size() + leaf_b.size() > NAME_MAX) {
            return false;
        }
        const int fd = OpenAt(in_a.get(), probe, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return false;
        }
        system_calls.close(fd);
        RemoveOnSignal(in_a.get(), probe);
        struct stat info {};
        const bool reaches =
            ::fstatat(in_b, (fresh + leaf_b).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        ::unlinkat(in_a.get(), probe.c_str(), 0);
        KeepOnSignal(in_a.get(), probe);
        return reaches;
    }
}

}  // namespace

Handle StandardInput() {
    return STDIN_FILENO;
}

Handle StandardOutput() {
    return STDOUT_FILENO;
}

std::vector<std::string> SystemNameForms(const std::string&) {
    return {};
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
        // Close-on-exec, as every descriptor the program opens: so it is
        // not taken for one the program was started with (/dev/fd/0).
        const int held =
            ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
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

std::string SystemErrorText(int code) {
    return std::strerror(code);
}

ScratchFile MakeScratchFile() {
    const std::string folder = TemporaryFolder();
    const OwnedDescriptor in(OpenFolder(folder));
    const MadeFile made =
        in.get() >= 0 ? MakeFileIn(in.get(), 0600, false) : MadeFile{-1, {}, errno};
    if (made.fd < 0) {
        throw OutputFileError(OutputFileError(made.error, "Cannot create a temporary file"),
                              TemporaryFolderPlace(folder));
    }
    return {made.fd, folder};
}

void Rewind(Handle handle) {
    if (::lseek(Fd(handle), 0, SEEK_SET) != 0) {
        throw FileError(errno);
    }
}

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
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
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

// How an output reaches the file the user named, decided here once:
//
//  what OpenOutput finds                  kind        what FinishOutput, then CommitOutput do
//  a name for a descriptor the program    kDirect     nothing; the descriptor stays open
//    was started with (/dev/stdout, ...)
//  an existing file that is not regular   kDirect     closes it
//    (a device, a FIFO), opened as ">"
//  no file yet                            kReplace    flushes the new file; names it if it
//                                                     has no name; renames it over the
//                                                     target; flushes the folder
//  a regular file the new one stands in   kReplace    the same; a rename the folder refuses
//    for unchanged: one name, no inode                (sticky, mounted over) overwrites
//    flags, and the same owner, group,                from the new file instead
//    mode and attributes (ACLs) once given
//  any other regular file the user may    kOverwrite  reserves room (ReserveForOverwrite);
//    write; the spool is a new file                   then, at once, names the spool as a
//    beside it, or in the temporary folder            recovery copy, adds the new text's
//    when its folder takes no new file                tail, writes the rest over the old
//                                                     bytes, cuts the file to length,
//                                                     flushes it (Overwrite)
//  a regular file the user may not write  refused, as ">" refuses it
//
// New files are made unnamed where the filesystem allows (MakeFileIn).
OutputTarget OpenOutput(const std::string& path) {
    using Kind = OutputTarget::Kind;
    const LinkEnd end = FollowLinks(path, path);
    if (end.descriptor) {
        return ThroughDescriptor(path, *end.descriptor);
    }
    const std::string& leaf = end.leaf;
    if (leaf.empty()) {
        throw CannotCreate(path, EISDIR);
    }
    struct stat old {};
    bool exists = ::fstatat(end.folder.get(), leaf.c_str(), &old, 0) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        // Written as it is, as ">" writes it, and judged by what was opened:
        // a regular file that took its name since it was looked at is
        // neither emptied nor written over, but replaced as any regular
        // file is; nothing is created where nothing is left.
        OwnedDescriptor device(
            OpenAt(end.folder.get(), leaf, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
        struct stat opened {};
        if (device.get() < 0 && errno != ENOENT) {
            throw CannotCreate(path, errno);
        }
        if (device.get() >= 0 && ::fstat(device.get(), &opened) != 0) {
            throw CannotCreate(path, errno);
        }
        if (device.get() >= 0 && !S_ISREG(opened.st_mode)) {
            return {.kind = Kind::kDirect, .handle = device.release(), .owned = true};
        }
        exists = device.get() >= 0;
    }
    OwnedDescriptor folder(OpenFolder(end.folder.get()));
    if (folder.get() < 0) {
        throw CannotCreate(path, errno);
    }
    // Refused, as a shell's ">" refuses it, when the user may not write the
    // file, although its folder might let us replace it. Not opened through
    // a link that has taken its name since it was looked at, and judged by
    // what was opened. Nothing is written to it before the output is
    // committed.
    OwnedDescriptor old_file(
        exists
            ? OpenAt(folder.get(), leaf, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)
            : -1);
    if (exists && (old_file.get() < 0 || ::fstat(old_file.get(), &old) != 0)) {
        throw CannotCreate(path, errno);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        throw CannotCreate(path, EBUSY);  // swapped for a device or FIFO meanwhile
    }
    // For its owner alone until complete where it replaces a file (see
    // TakesEverythingButTheBytes); a file made where none was has the mode a
    // shell's ">" gives it, its umask's or the folder's default ACL's.
    const mode_t mode = exists ? 0600 : 0666;
    // A folder whose names cannot be taken away again (chattr +a) gets no
    // name of the program's own, which would stay for ever: only an
    // unnamed file, and for a file made where none was, one that can be
    // given that file's name at the end (through /proc).
    const bool appends_only = RenamesRefused(folder.get());
    MadeFile made = !appends_only                     ? MakeFileIn(folder.get(), mode, true)
                    : exists || CanNameUnnamedFiles() ? MakeUnnamedFileIn(folder.get(), mode)
                                                      : MadeFile{-1, {}, EPERM};
    if (made.fd >= 0) {
        OutputTarget target{.kind = Kind::kReplace,
                            .handle = made.fd,
                            .owned = true,
                            .folder = folder.release(),
                            .leaf = leaf,
                            .temporary = std::move(made.name)};
        if (exists && (appends_only || !TakesEverythingButTheBytes(made.fd, old_file.get(), old))) {
            // The spool needs no name.
            RemoveNewFileName(target);
            target.kind = Kind::kOverwrite;
            target.overwrite = old_file.release();
        } else if (exists) {
            target.final_mode = static_cast<int>(old.st_mode & 07777);
            target.vetted_device = old.st_dev;
            target.vetted_inode = old.st_ino;
        }
        return target;
    }
    // A folder that takes no new file may still hold a file the user may
    // write: the output waits in the system's temporary folder. So does the
    // output for a file made where none was in a folder whose names cannot
    // be taken away again, which makes the file only at the end.
    if (!appends_only && (!exists || (made.error != EACCES && made.error != EPERM))) {
        throw CannotCreate(path, made.error);
    }
    const std::string spool_folder = TemporaryFolder();
    const OwnedDescriptor spool_in(OpenFolder(spool_folder));
    made = spool_in.get() >= 0 ? MakeFileIn(spool_in.get(), 0600, false) : MadeFile{-1, {}, errno};
    if (made.fd < 0) {
        throw CannotCreateFileError(
            path, made.error,
            TemporaryFolderPlace(spool_folder) + ": " + std::strerror(made.error));
    }
    OutputTarget target{.kind = Kind::kOverwrite,
                        .handle = made.fd,
                        .owned = true,
                        .spool_folder = spool_folder,
                        .overwrite = old_file.release()};
    if (!exists) {
        target.folder = folder.release();
        target.leaf = leaf;
    }
    return target;
}

namespace {

// Whether the name end leads to a file, and which (followed to the file a
// descriptor's name stands for).
bool FileThere(const LinkEnd& end, struct stat& info) {
    return end.descriptor
               ? ::fstat(*end.descriptor, &info) == 0
               : !end.leaf.empty() && ::fstatat(end.folder.get(), end.leaf.c_str(), &info, 0) == 0;
}

}  // namespace

bool NameOneFile(const std::string& a, const std::string& b) {
    const LinkEnd end_a = FollowLinks(a, a);
    const LinkEnd end_b = FollowLinks(b, b);
    struct stat at_a {
    }, at_b{};
    const bool a_exists = FileThere(end_a, at_a);
    const bool b_exists = FileThere(end_b, at_b);
    if (a_exists != b_exists || (a_exists && S_ISCHR(at_a.st_mode))) {
        // One there and one not are two files, however the filesystem
        // compares names; a device such as /dev/null is no file to keep apart.
        return false;
    }
    if (a_exists && at_a.st_dev == at_b.st_dev && at_a.st_ino == at_b.st_ino) {
        return true;
    }
    if (end_a.descriptor || end_b.descriptor || ::fstat(end_a.folder.get(), &at_a) != 0 ||
        ::fstat(end_b.folder.get(), &at_b) != 0 || at_a.st_dev != at_b.st_dev) {
        return false;
    }
    // Neither there yet: one name in one folder, however it is reached.
    if (!a_exists && end_a.leaf == end_b.leaf && at_a.st_ino == at_b.st_ino) {
        return true;
    }
    // Names a filesystem may take for one (Track.txt and TRACK.TXT on exFAT
    // or NTFS), which need not give one file the same inode number by both
    // names (FUSE): asked of the filesystem itself.
    return MayBeOneName(end_a.path, end_b.path) &&
           ReachesOnceMade(end_a.folder.get(), end_a.leaf, end_b.folder.get(), end_b.leaf);
}

void FinishOutput(OutputTarget& target) {
    using Kind = OutputTarget::Kind;
    if (target.finished) {
        return;
    }
    switch (target.kind) {
        case Kind::kDirect:
            break;
        case Kind::kReplace:
            GiveFinalMode(target);
            Sync(Fd(target.handle));
            break;
        case Kind::kOverwrite:
            if (target.overwrite != kNoHandle) {
                ReserveForOverwrite(target);
            }
            break;
    }
    target.finished = true;
}

namespace {

// Makes the file of a kOverwrite target for which none was there, in a
// folder whose names cannot be taken away again (see OpenOutput), to be
// written from the spool as an empty old file would be: its name is the
// only one made there.
void MakeTheFileAtLast(OutputTarget& target, const std::string& name) {
    const int fd = OpenAt(Fd(target.folder), target.leaf,
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        throw CannotCreate(name, errno);
    }
    target.overwrite = fd;
    ReserveForOverwrite(target);
}

void Commit(OutputTarget& target, const std::string& name, bool keep_old) {
    using Kind = OutputTarget::Kind;
    FinishOutput(target);
    switch (target.kind) {
        case Kind::kDirect:
            if (target.owned) {
                Close(std::exchange(target.handle, kNoHandle));
            }
            break;
        case Kind::kReplace: {
            // Kept to copy from, should the folder refuse the rename.
            const OwnedDescriptor spool(::fcntl(Fd(target.handle), F_DUPFD_CLOEXEC, 0));
            const int error = Rename(target, keep_old);
            if (error == 0) {
                break;
            }
            // Only the file vetted at opening is written over, never a link
            // or another file that has taken its name since.
            OwnedDescriptor old_file(
                RenameRefusedByFolder(error) && spool.get() >= 0 && target.vetted_inode != 0
                    ? OpenAt(Fd(target.folder), target.leaf,
                             O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)
                    : -1);
            struct stat old {};
            if (old_file.get() < 0 || ::fstat(old_file.get(), &old) != 0 || !S_ISREG(old.st_mode) ||
                old.st_dev != target.vetted_device || old.st_ino != target.vetted_inode) {
                throw CannotCreate(name, error);
            }
            // From the new file, which is the spool now.
            OutputTarget overwrite{
                .kind = Kind::kOverwrite, .handle = spool.get(), .overwrite = old_file.get()};
            try {
                ReserveForOverwrite(overwrite);
                Overwrite(overwrite);
            } catch (...) {
                CutBack(overwrite);
                throw;
            }
            Close(old_file.release());
            break;
        }
        case Kind::kOverwrite: {
            const bool made_at_last = target.overwrite == kNoHandle;
            if (made_at_last) {
                MakeTheFileAtLast(target, name);
            }
            Overwrite(target);
            Close(std::exchange(target.overwrite, kNoHandle));
            CloseQuietly(std::exchange(target.handle, kNoHandle));
            if (made_at_last) {
                SyncFolder(Fd(target.folder));
            }
            break;
        }
    }
    if (target.undo == OutputTarget::Undo::kNone) {
        DiscardOutput(target);
    }
}

}  // namespace

void CommitOutput(OutputTarget& target, const std::string& name) {
    Commit(target, name, false);
}

void CommitOutputKeepingOld(OutputTarget& target, const std::string& name) {
    HoldUntilSettled();
    try {
        Commit(target, name, true);
    } catch (const OutputFileError& error) {
        // In place but not confirmed on the disk: put back, so that the
        // other output is not committed alone.
        if (target.undo != OutputTarget::Undo::kNone && RestoreOutput(target)) {
            throw StreamWriteError(error.code());
        }
        LetGoOfSignalsHeldUntilSettled();
        throw;
    } catch (...) {
        LetGoOfSignalsHeldUntilSettled();
        throw;
    }
}

bool RestoreOutput(OutputTarget& target) noexcept {
    using Undo = OutputTarget::Undo;
    const int folder = Fd(target.folder);
    bool restored = false;
    if (target.undo == Undo::kRemoveName) {
        restored = ::unlinkat(folder, target.leaf.c_str(), 0) == 0;
    } else if (target.undo == Undo::kExchangeBack) {
        // The new file then has the temporary name, and goes with it.
        restored = ExchangeNames(folder, target.temporary.c_str(), target.leaf.c_str()) == 0;
    }
    if (restored) {
        // The names are back either way; flushed as far as the folder can be.
        system_calls.fsync(folder);
    }
    target.undo = Undo::kNone;
    DiscardOutput(target);
    LetGoOfSignalsHeldUntilSettled();
    return restored;
}

void SettleOutput(OutputTarget& target) noexcept {
    // The old file, where it was kept, has the temporary name, and goes
    // with it.
    target.undo = OutputTarget::Undo::kNone;
    DiscardOutput(target);
    LetGoOfSignalsHeldUntilSettled();
}

void DiscardOutput(OutputTarget& target) noexcept {
    if (target.owned && target.handle != kNoHandle) {
        CloseQuietly(std::exchange(target.handle, kNoHandle));
    }
    if (target.overwrite != kNoHandle) {
        CutBack(target);
        CloseQuietly(std::exchange(target.overwrite, kNoHandle));
    }
    if (target.folder != kNoHandle) {
        RemoveNewFileName(target);
        CloseQuietly(std::exchange(target.folder, kNoHandle));
    }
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
