// Names of outputs: following a name's links by hand, as the kernel
// would but under the protected-links rule, from open folders, to the
// folder and name an output is made in, or to the descriptor it stands
// for; and whether two names lead to one file.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "posix_attributes.hpp"
#include "posix_links.hpp"
#include "posix_new_files.hpp"
#include "posix_signals.hpp"

namespace ase2heat::native {

namespace {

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
        system_calls.unlinkat(in_a.get(), probe.c_str(), 0);
        KeepOnSignal(in_a.get(), probe);
        return reaches;
    }
}

// Whether the name end leads to a file, and which (followed to the file a
// descriptor's name stands for).
bool FileThere(const LinkEnd& end, struct stat& info) {
    return end.descriptor
               ? ::fstat(*end.descriptor, &info) == 0
               : !end.leaf.empty() && ::fstatat(end.folder.get(), end.leaf.c_str(), &info, 0) == 0;
}

}  // namespace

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

}  // namespace ase2heat::native
