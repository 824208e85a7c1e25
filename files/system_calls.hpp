#pragma once

#include <sys/types.h>

#include <cstddef>

namespace ase2heat::native {

// The POSIX calls the file layer makes, called through this table so that a
// test can make any of them fail on purpose and see the layer's error paths
// run: an interrupted call, a write that writes nothing, a close that
// reports lost data, a rename the folder refuses, a disk with no room left.
struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
    int (*close)(int fd);
    int (*mkostemp)(char* name_template, int flags);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*ftruncate)(int fd, off_t length);
    int (*rename)(const char* from, const char* to);
    // Linux's fallocate; where there is none, a call that always fails with
    // EOPNOTSUPP.
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
};

// The table in use; it starts out holding the system's own calls.
extern SystemCalls system_calls;

}  // namespace ase2heat::native
