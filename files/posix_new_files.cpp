// New files: made beside an output or in the temporary folder, unnamed
// where the filesystem allows, named fresh elsewhere, and the folders they
// are made in.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>

#include "posix_descriptor.hpp"
#include "posix_new_files.hpp"
#include "posix_signals.hpp"

namespace ase2heat::native {

namespace {

// Readable and writable, and none of the caller's.
constexpr int kNewFile = O_RDWR | O_CLOEXEC | O_NOCTTY;

}  // namespace

int OpenFolder(const std::string& path) {
    const int fd = Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Only a refusal of read access is worth a second try; any other failure goes back with errno
    // as the open left it, which MakeScratchFile reports.
    if (fd >= 0 || errno != EACCES) {
        return fd;
    }
    return Open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int OpenFolder(int path) {
    // Opening "." from the descriptor reaches the same folder even if it has been renamed, and
    // gives a descriptor that can be flushed, which one opened as a path cannot.
    const int fd = OpenAt(path, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) {
        return fd;
    }
    // A duplicate, so that the caller has a descriptor of its own to close on either way out.
    return system_calls.fcntl(path, F_DUPFD_CLOEXEC, 0);
}

void SyncFolder(int folder) {
    // fsync answers EBADF for a folder opened as a path.
    if (RetryInterrupted([&] { return system_calls.fsync(folder); }) != 0 && errno != EBADF &&
        errno != EINVAL) {
        throw NotConfirmedError(errno);
    }
}

std::string NewFileName() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::minstd_rand next(std::random_device{}());
    std::string name = ".ase2heat-";
    for (int i = 0; i < 8; ++i) {
        // sizeof counts the closing null too: 63 - 1 leaves 62 letters, indexes 0 to 61. A name
        // may still repeat one in the folder, so the callers try again on EEXIST.
        name += kLetters[next() % (sizeof kLetters - 1)];
    }
    return name;
}

bool CanNameUnnamedFiles() {
    return ::access("/proc/self/fd", X_OK) == 0;
}

MadeFile MakeUnnamedFileIn(int folder, mode_t mode) {
    const int fd = OpenAt(folder, ".", O_TMPFILE | kNewFile, mode);
    // Filesystems and kernels without unnamed files refuse them in these
    // ways; anything else is the folder's answer.
    const int error = fd >= 0 ? 0 : errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
    // EISDIR thus comes back as EOPNOTSUPP, which sends MakeFileIn on to a named file, while
    // ENOSPC stays as it is and ends the attempt.
    return {fd, {}, error};
}

MadeFile MakeFileIn(int folder, mode_t mode, bool named) {
    // A file that is to get a name later needs /proc for NameIn; one that stays unnamed does not.
    if (!named || CanNameUnnamedFiles()) {
        const MadeFile made = MakeUnnamedFileIn(folder, mode);
        if (made.error != EOPNOTSUPP) {
            return made;
        }
    }
    for (;;) {
        // Held from before the file exists until its name is noted or removed, or a signal in
        // between would leave it behind.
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
            // The open descriptor keeps the file usable without its name.
            system_calls.unlinkat(folder, name.c_str(), 0);
            name.clear();
        }
        return {fd, name, 0};
    }
}

std::string NameIn(int folder, int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (;;) {
        const EndingSignalsHeld held;
        std::string name = NewFileName();
        // The /proc entry is a symbolic link: without AT_SYMLINK_FOLLOW, linkat would act on that
        // link, not on the file.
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

std::string TemporaryFolder() {
    const char* const folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

ScratchFile MakeScratchFile() {
    const std::string folder = TemporaryFolder();
    const OwnedDescriptor in(OpenFolder(folder));
    // A folder that did not open becomes a failed MadeFile, so one check below reports both
    // failures.
    const MadeFile made =
        in.get() >= 0 ? MakeFileIn(in.get(), 0600, false) : MadeFile{-1, {}, errno};
    if (made.fd < 0) {
        throw OutputFileError(OutputFileError(made.error, "Cannot create a temporary file"),
                              TemporaryFolderPlace(folder));
    }
    return {made.fd, folder};
}

}  // namespace ase2heat::native
