#pragma once

// Descriptors: the table's calls repeated when a signal interrupts them,
// descriptors closed on every way out, and the close and flush whose
// failures are write errors. POSIX only.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "file_error.hpp"
#include "native_file.hpp"
#include "system_calls.hpp"

namespace ase2heat::native {

// Repeats a call that a signal interrupted before it did anything.
template <typename Call>
auto RetryInterrupted(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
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

// A Handle as the descriptor it is.
int Fd(Handle handle);

// "Cannot create file "PATH". REASON", with the system's reason for code.
CannotCreateFileError CannotCreate(const std::string& path, int code);

// The table's open and openat, repeated when interrupted.
int Open(const std::string& path, int flags, mode_t mode = 0);
int OpenAt(int folder, const std::string& name, int flags, mode_t mode = 0);

// Closes a written file; a failure, such as data the system could not
// flush, throws OutputFileError ("Stream write error").
void Close(Handle handle);

// Flushes a file's data to the disk, so that a power loss after the file
// takes its place cannot leave it empty, and a write the disk failed is
// seen. A file that cannot be flushed at all (EINVAL) has nothing to wait for.
void Sync(int fd);

// The size of the open file fd. Throws OutputFileError ("Stream write
// error").
off_t SizeOf(int fd);

}  // namespace ase2heat::native
