#pragma once

#include <sys/types.h>

#include <cstddef>

namespace ase2heat::native {

// The POSIX calls the file layer makes, called through this table so that a
// test can make any of them fail on purpose and see the layer's error paths
// run: an interrupted call, a write that writes nothing, a close that
// reports lost data, a rename the folder refuses, a disk with no room left,
// a filesystem without unnamed files or extended attributes.
struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    // Opens in an open folder: the output file, and the new files and spools
    // made beside it or in the temporary folder.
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
    // Linux's renameat2, which exchanges two names (RENAME_EXCHANGE); where
    // there is none, a call that always fails with EINVAL.
    int (*renameat2)(int from_folder, const char* from, int to_folder, const char* to,
                     unsigned flags);
    // Linux's fallocate; where there is none, a call that always fails with
    // EOPNOTSUPP.
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    // Reads at an offset: a large regular file, split across threads.
    ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
};

// The table in use; it starts out holding the system's own calls.
extern SystemCalls system_calls;

}  // namespace ase2heat::native
