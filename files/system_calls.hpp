#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>  // RENAME_EXCHANGE, where the C library has renameat2

struct statfs;
struct statvfs;

namespace ase2heat::native {

// The flag renameat2 exchanges two names by (RENAME_EXCHANGE). Where the C
// library has no such flag it has no renameat2 either, and the table's
// renameat2 fails whatever it is given: 0 stands in.
#ifdef RENAME_EXCHANGE
inline constexpr unsigned kRenameExchange = RENAME_EXCHANGE;
#else
inline constexpr unsigned kRenameExchange = 0;
#endif

// The POSIX calls the file layer makes whose failure changes what happens
// to a file, called through this table so that a test can make any of them
// fail on purpose, or stop the program at any of them, and see the layer's
// error paths run: an interrupted call, a write that writes nothing, a
// close that reports lost data, a rename the folder refuses, a name that
// cannot be removed, a seek that fails, a disk with no room left, a
// filesystem without unnamed files or extended attributes. Made around it,
// directly: the ending signals' handler's removals and cuts (only
// async-signal-safe calls there, never through memory a test may be
// changing), the calls that only look (fstat, fstatat, access, poll), and
// the opening of /dev/null for a standard descriptor the program was
// started without (ReserveStandardHandles).
struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    // Opens in an open folder: the output file, the new files and spools
    // made beside it or in the temporary folder, and the folder itself
    // again.
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
    int (*close)(int fd);
    int (*fsync)(int fd);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
    int (*ftruncate)(int fd, off_t length);
    int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
    int (*renameat)(int from_folder, const char* from, int to_folder, const char* to);
    // Linux's renameat2, which exchanges two names (kRenameExchange); where
    // there is none, a call that always fails with EINVAL.
    int (*renameat2)(int from_folder, const char* from, int to_folder, const char* to,
                     unsigned flags);
    // Linux's fallocate; where there is none, a call that always fails with
    // EOPNOTSUPP.
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    // Reads at an offset: a large regular file, split across threads.
    ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
    // Removes a name from a folder: a new file's, a probe's, a recovery
    // copy's, an output's own when it is put back.
    int (*unlinkat)(int folder, const char* path, int flags);
    off_t (*lseek)(int fd, off_t offset, int whence);
    // fcntl for the commands the layer gives an int (F_DUPFD_CLOEXEC,
    // F_SETFL) or nothing (F_GETFD, F_GETFL: argument is then not looked at).
    int (*fcntl)(int fd, int command, int argument);
    // Which filesystem a file is on, and how much room it has left.
    int (*fstatfs)(int fd, struct ::statfs* info);
    int (*fstatvfs)(int fd, struct ::statvfs* info);
};

// The table in use; it starts out holding the system's own calls.
extern SystemCalls system_calls;

}  // namespace ase2heat::native
