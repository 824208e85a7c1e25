// Linked into a test build of ase2heat-cli (ase2heat-cli-armed), beside the
// program's own main: arms the file layer's system-call table from the
// environment, so that a test can strike the whole program, as a user runs
// it, at any one of its system calls. The program is unchanged otherwise;
// without these variables it runs as the real one does.
//
//   ASE2HEAT_STRIKE_AT=N         the call to strike, counting the table's
//                                calls from 1, whichever they are
//   ASE2HEAT_STRIKE=HOW          kill: SIGKILL, before the call is made;
//                                EIO, ENOSPC: the call fails with that error
//                                and does nothing (close still closes, as
//                                Linux's close does); later calls go through
//   ASE2HEAT_STRIKE_NOTE=FILE    where the struck call is noted, with every
//                                call before it, just before it is struck;
//                                no note means the program never got that far
//   ASE2HEAT_NO_UNNAMED_FILES=1  unnamed files (O_TMPFILE) are refused, as a
//                                filesystem without them refuses them
//   ASE2HEAT_NO_EXCHANGE=1       an exchange of two names (renameat2's
//                                RENAME_EXCHANGE) fails with EINVAL, as on a
//                                filesystem without it (FUSE, 9p, NFS)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "system_calls.hpp"

namespace {

using ase2heat::native::system_calls;
using ase2heat::native::SystemCalls;

// The table as the program starts out with it: constant-initialized, so it
// is filled in before any constructor of this file runs.
const SystemCalls real = system_calls;

long strike_at = 0;
int strike_error = 0;  // 0: SIGKILL
const char* note_path = nullptr;
bool no_unnamed_files = false;
bool no_exchange = false;
long calls = 0;
// The names of the calls made so far, for the note: enough for the paths
// the tests take, which make well under a thousand.
std::string trace;

// Notes the call, and strikes it when it is the one: returns the error to
// fail with, or 0 to make the call.
int Strikes(const char* call) {
    ++calls;
    if (trace.size() < 64 * 1024) {
        trace += call;
        trace += ' ';
    }
    if (calls != strike_at) {
        return 0;
    }
    if (note_path != nullptr) {
        const std::string note = std::to_string(calls) + " " + call + "\n" + trace + "\n";
        const int fd = ::open(note_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, note.data(), note.size()) != static_cast<ssize_t>(note.size())) {
            ::_exit(125);  // a test that cannot tell what was struck must not go on
        }
        ::close(fd);
    }
    if (strike_error == 0) {
        ::kill(::getpid(), SIGKILL);
    }
    return strike_error;
}

// Fails the call with error when error is not 0.
template <typename Result>
Result Fail(int error) {
    errno = error;
    return -1;
}

const SystemCalls armed = {
    .open =
        [](const char* path, int flags, mode_t mode) {
            const int error = Strikes("open");
            return error != 0 ? Fail<int>(error) : real.open(path, flags, mode);
        },
    .openat =
        [](int folder, const char* path, int flags, mode_t mode) {
            const int error = Strikes("openat");
            if (error != 0) {
                return Fail<int>(error);
            }
            if (no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
                return Fail<int>(EOPNOTSUPP);
            }
            return real.openat(folder, path, flags, mode);
        },
    .read = [](int fd, void* buffer, std::size_t size) -> ssize_t {
        const int error = Strikes("read");
        return error != 0 ? Fail<ssize_t>(error) : real.read(fd, buffer, size);
    },
    .write = [](int fd, const void* buffer, std::size_t size) -> ssize_t {
        const int error = Strikes("write");
        return error != 0 ? Fail<ssize_t>(error) : real.write(fd, buffer, size);
    },
    .close =
        [](int fd) {
            const int error = Strikes("close");
            const int result = real.close(fd);
            return error != 0 ? Fail<int>(error) : result;
        },
    .fsync =
        [](int fd) {
            const int error = Strikes("fsync");
            return error != 0 ? Fail<int>(error) : real.fsync(fd);
        },
    .fchown =
        [](int fd, uid_t owner, gid_t group) {
            const int error = Strikes("fchown");
            return error != 0 ? Fail<int>(error) : real.fchown(fd, owner, group);
        },
    .fchmod =
        [](int fd, mode_t mode) {
            const int error = Strikes("fchmod");
            return error != 0 ? Fail<int>(error) : real.fchmod(fd, mode);
        },
    .fsetxattr =
        [](int fd, const char* name, const void* value, std::size_t size, int flags) {
            const int error = Strikes("fsetxattr");
            return error != 0 ? Fail<int>(error) : real.fsetxattr(fd, name, value, size, flags);
        },
    .ftruncate =
        [](int fd, off_t length) {
            const int error = Strikes("ftruncate");
            return error != 0 ? Fail<int>(error) : real.ftruncate(fd, length);
        },
    .linkat =
        [](int from_folder, const char* from, int to_folder, const char* to, int flags) {
            const int error = Strikes("linkat");
            return error != 0 ? Fail<int>(error)
                              : real.linkat(from_folder, from, to_folder, to, flags);
        },
    .renameat =
        [](int from_folder, const char* from, int to_folder, const char* to) {
            const int error = Strikes("renameat");
            return error != 0 ? Fail<int>(error) : real.renameat(from_folder, from, to_folder, to);
        },
    .renameat2 =
        [](int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
            const int error = Strikes("renameat2");
            if (error != 0) {
                return Fail<int>(error);
            }
            if (no_exchange && (flags & ase2heat::native::kRenameExchange) != 0) {
                return Fail<int>(EINVAL);
            }
            return real.renameat2(from_folder, from, to_folder, to, flags);
        },
    .fallocate =
        [](int fd, int mode, off_t offset, off_t length) {
            const int error = Strikes("fallocate");
            return error != 0 ? Fail<int>(error) : real.fallocate(fd, mode, offset, length);
        },
    // Reads at offsets come from several threads at once, which the count
    // of calls cannot follow: not struck, so that the other calls, all on
    // the main thread, come in one order however the input is read.
    .pread = real.pread,
    .unlinkat =
        [](int folder, const char* path, int flags) {
            const int error = Strikes("unlinkat");
            return error != 0 ? Fail<int>(error) : real.unlinkat(folder, path, flags);
        },
    .lseek =
        [](int fd, off_t offset, int whence) {
            const int error = Strikes("lseek");
            return error != 0 ? Fail<off_t>(error) : real.lseek(fd, offset, whence);
        },
    .fcntl =
        [](int fd, int command, int argument) {
            const int error = Strikes("fcntl");
            return error != 0 ? Fail<int>(error) : real.fcntl(fd, command, argument);
        },
    .fstatfs =
        [](int fd, struct ::statfs* info) {
            const int error = Strikes("fstatfs");
            return error != 0 ? Fail<int>(error) : real.fstatfs(fd, info);
        },
    .fstatvfs =
        [](int fd, struct ::statvfs* info) {
            const int error = Strikes("fstatvfs");
            return error != 0 ? Fail<int>(error) : real.fstatvfs(fd, info);
        },
};

int StrikeError(const char* how) {
    if (std::strcmp(how, "EIO") == 0) {
        return EIO;
    }
    if (std::strcmp(how, "ENOSPC") == 0) {
        return ENOSPC;
    }
    if (std::strcmp(how, "kill") != 0) {
        ::_exit(125);  // a misspelt fault must not pass as a run without one
    }
    return 0;
}

// Arms the table before main runs, when asked to.
[[maybe_unused]] const bool arming = [] {
    const char* const at = std::getenv("ASE2HEAT_STRIKE_AT");
    const char* const how = std::getenv("ASE2HEAT_STRIKE");
    const char* const unnamed = std::getenv("ASE2HEAT_NO_UNNAMED_FILES");
    no_unnamed_files = unnamed != nullptr && std::strcmp(unnamed, "1") == 0;
    const char* const exchange = std::getenv("ASE2HEAT_NO_EXCHANGE");
    no_exchange = exchange != nullptr && std::strcmp(exchange, "1") == 0;
    if (at != nullptr) {
        strike_at = std::strtol(at, nullptr, 10);
        strike_error = StrikeError(how != nullptr ? how : "");
        note_path = std::getenv("ASE2HEAT_STRIKE_NOTE");
    }
    if (at != nullptr || no_unnamed_files || no_exchange) {
        system_calls = armed;
    }
    return true;
}();

}  // namespace
