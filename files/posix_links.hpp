#pragma once

// Names of outputs: following a name's links by hand, as the kernel
// would but under the protected-links rule, from open folders, to the
// folder and name an output is made in, or to the descriptor it stands
// for; and whether two names lead to one file. POSIX only.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "posix_descriptor.hpp"

namespace ase2heat::native {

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
LinkEnd FollowLinks(const std::string& path, const std::string& name);

}  // namespace ase2heat::native
