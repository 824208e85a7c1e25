// What a file has beside its bytes: owner, mode, extended attributes
// (ACLs among them) and inode flags, and whether a new file can be given
// all of it.

#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "posix_attributes.hpp"
#include "posix_descriptor.hpp"

namespace ase2heat::native {

namespace {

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

}  // namespace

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

bool SeesEveryAttribute(int fd) {
    if (::flistxattr(fd, nullptr, 0) < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_SYS_ADMIN / 32].effective & (1U << (CAP_SYS_ADMIN % 32))) != 0;
}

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

void GiveFinalMode(const OutputTarget& target) {
    if (target.replace.final_mode < 0) {
        return;
    }
    const auto mode = static_cast<mode_t>(target.replace.final_mode);
    struct stat now {};
    if (system_calls.fchmod(Fd(target.handle), mode) != 0 ||
        ::fstat(Fd(target.handle), &now) != 0) {
        throw StreamWriteError(errno);
    }
    if ((now.st_mode & 07777) != mode) {
        throw StreamWriteError(EPERM);  // as the mode was given at opening, it can be now
    }
}

bool RenamesRefused(int folder) {
    unsigned flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

}  // namespace ase2heat::native
