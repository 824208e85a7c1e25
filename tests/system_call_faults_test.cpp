// The file layer's error paths, reached by making its system calls fail on
// purpose through the table it calls them by.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "convert_ase_file.hpp"
#include "held_output.hpp"
#include "native_file.hpp"
#include "output_file.hpp"
#include "point_spool.hpp"
#include "reading_ahead.hpp"
#include "stack_file.hpp"
#include "system_calls.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using native::system_calls;

std::size_t TaskCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// How the calls of one system call go wrong: after `skip` calls that go
// through, `times` calls fail with `error` or, with `returns_nothing`,
// return 0 having done nothing; later calls go through again.
struct Fault {
    int times = 0;
    int error = 0;
    bool returns_nothing = false;
    int skip = 0;
};

Fault open_fault, openat_fault, read_fault, write_fault, close_fault, fsync_fault, fchmod_fault,
    fsetxattr_fault, ftruncate_fault, linkat_fault, renameat_fault, fallocate_fault, unlinkat_fault,
    lseek_fault, fcntl_fault, fstatfs_fault, fstatvfs_fault;
const native::SystemCalls real = system_calls;

// Each write writes at most this many bytes, as a write to a pipe, a slow
// device or one interrupted by a signal may.
std::size_t write_at_most = SIZE_MAX;

// Reads at offsets come from several threads at once: each read that takes
// in the byte at this offset fails with EIO, whichever thread makes it and
// whenever; -1 for none.
std::atomic<off_t> pread_fails_at{-1};

// 1 when the call is to fail by returning -1, 0 when it is to return 0
// doing nothing, -1 when it goes through.
int Strikes(Fault& fault) {
    if (fault.skip > 0) {
        --fault.skip;
        return -1;
    }
    if (fault.times == 0) {
        return -1;
    }
    --fault.times;
    if (fault.returns_nothing) {
        return 0;
    }
    errno = fault.error;
    return 1;
}

const native::SystemCalls faulty = {
    .open = [](const char* path, int flags,
               mode_t mode) { return Strikes(open_fault) > 0 ? -1 : real.open(path, flags, mode); },
    .openat =
        [](int folder, const char* path, int flags, mode_t mode) {
            return Strikes(openat_fault) > 0 ? -1 : real.openat(folder, path, flags, mode);
        },
    .read = [](int fd, void* buffer, std::size_t size) -> ssize_t {
        const int strike = Strikes(read_fault);
        return strike >= 0 ? -strike : real.read(fd, buffer, size);
    },
    .write = [](int fd, const void* buffer, std::size_t size) -> ssize_t {
        const int strike = Strikes(write_fault);
        return strike >= 0 ? -strike : real.write(fd, buffer, std::min(size, write_at_most));
    },
    // Linux closes the descriptor even when close reports an error.
    .close =
        [](int fd) {
            const int result = real.close(fd);
            return Strikes(close_fault) > 0 ? -1 : result;
        },
    .fsync = [](int fd) { return Strikes(fsync_fault) > 0 ? -1 : real.fsync(fd); },
    .fchown = real.fchown,
    .fchmod = [](int fd,
                 mode_t mode) { return Strikes(fchmod_fault) > 0 ? -1 : real.fchmod(fd, mode); },
    .fsetxattr =
        [](int fd, const char* name, const void* value, std::size_t size, int flags) {
            return Strikes(fsetxattr_fault) > 0 ? -1 : real.fsetxattr(fd, name, value, size, flags);
        },
    .ftruncate =
        [](int fd, off_t length) {
            return Strikes(ftruncate_fault) > 0 ? -1 : real.ftruncate(fd, length);
        },
    .linkat =
        [](int from_folder, const char* from, int to_folder, const char* to, int flags) {
            return Strikes(linkat_fault) > 0 ? -1
                                             : real.linkat(from_folder, from, to_folder, to, flags);
        },
    .renameat =
        [](int from_folder, const char* from, int to_folder, const char* to) {
            return Strikes(renameat_fault) > 0 ? -1
                                               : real.renameat(from_folder, from, to_folder, to);
        },
    .renameat2 = real.renameat2,
    .fallocate =
        [](int fd, int mode, off_t offset, off_t length) {
            return Strikes(fallocate_fault) > 0 ? -1 : real.fallocate(fd, mode, offset, length);
        },
    .pread = [](int fd, void* buffer, std::size_t size, off_t offset) -> ssize_t {
        const off_t fails_at = pread_fails_at.load();
        if (fails_at >= offset && static_cast<std::uint64_t>(fails_at - offset) < size) {
            errno = EIO;
            return -1;
        }
        return real.pread(fd, buffer, size, offset);
    },
    .unlinkat =
        [](int folder, const char* path, int flags) {
            return Strikes(unlinkat_fault) > 0 ? -1 : real.unlinkat(folder, path, flags);
        },
    .lseek = [](int fd, off_t offset, int whence) -> off_t {
        return Strikes(lseek_fault) > 0 ? -1 : real.lseek(fd, offset, whence);
    },
    .fcntl =
        [](int fd, int command, int argument) {
            return Strikes(fcntl_fault) > 0 ? -1 : real.fcntl(fd, command, argument);
        },
    .fstatfs =
        [](int fd, struct ::statfs* info) {
            return Strikes(fstatfs_fault) > 0 ? -1 : real.fstatfs(fd, info);
        },
    .fstatvfs =
        [](int fd, struct ::statvfs* info) {
            return Strikes(fstatvfs_fault) > 0 ? -1 : real.fstatvfs(fd, info);
        },
};

class SystemCallFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override { system_calls = faulty; }
    void TearDown() override {
        system_calls = real;
        pread_fails_at = -1;
        write_at_most = SIZE_MAX;
        for (Fault* fault : {&open_fault, &openat_fault, &read_fault, &write_fault, &close_fault,
                             &fsync_fault, &fchmod_fault, &fsetxattr_fault, &ftruncate_fault,
                             &linkat_fault, &renameat_fault, &fallocate_fault, &unlinkat_fault,
                             &lseek_fault, &fcntl_fault, &fstatfs_fault, &fstatvfs_fault}) {
            *fault = {};
        }
    }
};

// The file's third read fails: the first, of a whole block, is made in
// turn, those after it are read ahead. How many lines came before the
// failure, which must fail the conversion as a read in turn does.
std::size_t LinesBeforeTheThirdReadFails(const std::string& path) {
    read_fault = {1, EIO, false, 2};
    std::size_t lines = 0;
    EXPECT_TRUE(
        testing::ThrowsFileError([&] { ConvertAseFile(path, [&](std::string_view) { ++lines; }); },
                                 EIO, FileError::FileErrorMessage(EIO)));
    EXPECT_EQ(read_fault.times, 0);
    return lines;
}

// A read that fails on the thread that reads ahead fails the conversion
// after the lines before it, and ends the thread.
TEST_F(SystemCallFaultsTest, ReadingAhead) {
    const testing::Watchdog watchdog;  // a read started ahead and never given up hangs
    testing::TempDir dir;
    const std::string path = dir / "large.ase";
    const std::string text = testing::ManyBuffersOfAse();
    testing::WriteFileBytes(path, text);
    const std::size_t threads = TaskCount();
    const std::size_t lines = LinesBeforeTheThirdReadFails(path);
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, testing::ConvertedInTurn(text).size());
    EXPECT_EQ(TaskCount(), threads);
}

// The thread that reads ahead reads on while reads need not wait; when one
// of those fails, the bytes read before it are converted first, as they
// are reading one read at a time. Here the second read takes the last line
// and the third, made on at once, fails.
TEST_F(SystemCallFaultsTest, ReadingAheadFailsAfterTheBytesBeforeTheFailure) {
    const testing::Watchdog watchdog;  // a read started ahead and never given up hangs
    testing::TempDir dir;
    const std::string path = dir / "large.ase";
    const std::string line = "*SHAPE_VERTEX_KNOT 0 1 2 3\r\n";
    std::string text;
    while (text.size() <= (std::size_t{1} << 20)) {
        text += line;
    }
    testing::WriteFileBytes(path, text);
    EXPECT_EQ(LinesBeforeTheThirdReadFails(path), text.size() / line.size());
}

// A file large enough to be split across threads, whose read at an offset
// fails in its middle: the lines before the failing piece come first, then
// the read's error as a read in turn words it, and no thread is left.
TEST_F(SystemCallFaultsTest, ReadingInPiecesFails) {
    if (native::ProcessorCount() < 2) {
        GTEST_SKIP() << "one processor: the file is read in turn";
    }
    const testing::Watchdog watchdog;  // a worker never given up hangs
    testing::TempDir dir;
    const std::string path = dir / "large.ase";
    const std::string line = "\t\t*SHAPE_VERTEX_KNOT\t0\t-12.5000\t8.0000\t0.0000\r\n";
    std::string text;
    while (text.size() < (std::size_t{12} << 20)) {
        text += line;
    }
    testing::WriteFileBytes(path, text);
    const std::size_t threads = TaskCount();
    pread_fails_at = static_cast<off_t>(text.size() / 2);
    std::size_t lines = 0;
    EXPECT_TRUE(
        testing::ThrowsFileError([&] { ConvertAseFile(path, [&](std::string_view) { ++lines; }); },
                                 EIO, FileError::FileErrorMessage(EIO)));
    const std::size_t line_bytes = line.size();
    // Pieces are at most 1 MiB.
    EXPECT_GE(lines * line_bytes, text.size() / 2 - (std::size_t{1} << 20) - line_bytes);
    EXPECT_LE(lines * line_bytes, text.size() / 2);
    EXPECT_EQ(TaskCount(), threads);
    pread_fails_at = -1;
    EXPECT_EQ(ConvertAseFile(path, [](std::string_view) {}), text.size() / line_bytes);
}

TEST_F(SystemCallFaultsTest, Reading) {
    const struct {
        const char* what;
        Fault* call;
        Fault fault;
        int error;  // 0: converts as usual
    } cases[] = {
        {"interrupted open is repeated", &open_fault, {2, EINTR}, 0},
        {"interrupted read is repeated", &read_fault, {3, EINTR}, 0},
        {"failed open", &open_fault, {1, EACCES}, EACCES},
        {"failed read", &read_fault, {1, EIO}, EIO},
    };
    const std::string track = testing::ExamplePath("track.ase");
    for (const auto& c : cases) {
        *c.call = c.fault;
        if (c.error == 0) {
            EXPECT_EQ(ConvertAseFile(track, [](std::string_view) {}), 6u) << c.what;
        } else {
            EXPECT_TRUE(
                testing::ThrowsFileError([&] { ConvertAseFile(track, [](std::string_view) {}); },
                                         c.error, FileError::FileErrorMessage(c.error)))
                << c.what;
        }
        EXPECT_EQ(c.call->times, 0) << c.what << ": the fault was never reached";
    }
}

// Each fault while replacing or overwriting a file: either the new bytes
// are in place or the error is reported, with the old file as it was
// wherever nothing had been written to it yet, and nothing is left beside it.
TEST_F(SystemCallFaultsTest, ReplacingAFile) {
    // The new file is made after the folder is opened again to make it in
    // and the old file is opened to check it may be written: the third
    // openat.
    constexpr Fault kNoNewFile = {1, EACCES, false, 2};
    const struct {
        const char* what;
        Fault* call;
        Fault fault;
        // The folder takes no new file, so the file is overwritten.
        bool in_place;
        int error;  // 0: written
        const char* message;
        // What the file holds afterwards; nullptr where the overwrite has
        // begun and the file may be part old, part new.
        const char* holds;
        // What it held before; the new text is "new text".
        const char* old = "old";
        // A second fault at the same time.
        Fault* also = nullptr;
        Fault also_fault = {};
    } cases[] = {
        {"interrupted write is repeated", &write_fault, {2, EINTR}, false, 0, "", "new text"},
        {"write that writes nothing",
         &write_fault,
         {1, 0, true},
         false,
         EIO,
         "Stream write error",
         "old"},
        {"failed write", &write_fault, {1, ENOSPC}, false, ENOSPC, "Stream write error", "old"},
        // The first close is of the old file, opened to check it may be written.
        {"close that reports lost data",
         &close_fault,
         {1, EIO, false, 1},
         false,
         EIO,
         "Stream write error",
         "old"},
        {"flush to the disk fails",
         &fsync_fault,
         {1, EIO},
         false,
         EIO,
         "Stream write error",
         "old"},
        {"interrupted flush is repeated", &fsync_fault, {1, EINTR}, false, 0, "", "new text"},
        // The file is in place by then; what failed is still reported.
        {"flush of the folder fails",
         &fsync_fault,
         {1, EIO, false, 1},
         false,
         EIO,
         "Replaced but not confirmed on the disk",
         "new text"},
        {"new file cannot be named",
         &linkat_fault,
         {1, ENOSPC},
         false,
         ENOSPC,
         "Stream write error",
         "old"},
        {"no unnamed files: a named one instead",
         &openat_fault,
         {1, EOPNOTSUPP, false, 2},
         false,
         0,
         "",
         "new text"},
        {"mode not kept: overwritten instead", &fchmod_fault, {1, EPERM}, false, 0, "", "new text"},
        {"rename refused: overwritten instead",
         &renameat_fault,
         {1, EACCES},
         false,
         0,
         "",
         "new text"},
        {"rename fails",
         &renameat_fault,
         {1, EIO},
         false,
         EIO,
         "Cannot create file \"%\". ",
         "old"},
        {"folder takes no new file", &openat_fault, kNoNewFile, true, 0, "", "new text"},
        // The folder the name is in is opened again to make the new file
        // in; where it may not be read, it is used as it was opened.
        {"folder not readable", &openat_fault, {1, EACCES}, false, 0, "", "new text"},
        {"folder cannot be opened again",
         &openat_fault,
         {1, EMFILE},
         false,
         EMFILE,
         "Cannot create file \"%\". ",
         "old"},
        {"folder full",
         &openat_fault,
         {1, ENOSPC, false, 2},
         false,
         ENOSPC,
         "Cannot create file \"%\". ",
         "old"},
        {"no room for the overwrite",
         &fallocate_fault,
         {1, ENOSPC},
         true,
         ENOSPC,
         "Stream write error",
         "old"},
        {"no room reserved where the disk cannot",
         &fallocate_fault,
         {1, EOPNOTSUPP},
         true,
         0,
         "",
         "new text"},
        // Writing to the spool comes first; then the part past the old end.
        {"no room for the new tail where none can be reserved",
         &write_fault,
         {1, ENOSPC, false, 1},
         true,
         ENOSPC,
         "Stream write error",
         "old",
         "old",
         &fallocate_fault,
         {1, EOPNOTSUPP}},
        {"tail not taken away again",
         &write_fault,
         {1, ENOSPC, false, 1},
         true,
         ENOSPC,
         "Stream write error",
         nullptr,
         "old",
         &ftruncate_fault,
         {1, EIO}},
        {"overwrite of the old part fails",
         &write_fault,
         {1, EIO, false, 2},
         true,
         EIO,
         "Stream write error",
         nullptr},
        {"overwrite not cut to length",
         &ftruncate_fault,
         {1, EIO},
         true,
         EIO,
         "Stream write error",
         nullptr,
         "old, and longer"},
        {"overwrite not flushed", &fsync_fault, {1, EIO}, true, EIO, "Stream write error", nullptr},
        // The rename refused, the new file is written over the old one:
        // its tail is added, then writing over the old part fails. The tail
        // is taken away again.
        {"rename refused, then the overwrite fails",
         &write_fault,
         {1, EIO, false, 2},
         false,
         EIO,
         "Stream write error",
         "old",
         "old",
         &renameat_fault,
         {1, EACCES}},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        const std::string path = dir / "out.txt";
        testing::WriteFileBytes(path, c.old);
        *c.call = c.fault;
        if (c.also != nullptr) {
            *c.also = c.also_fault;
        }
        if (c.in_place) {
            openat_fault = kNoNewFile;
        }
        std::string message = c.message;
        if (const std::size_t at = message.find('%'); at != std::string::npos) {
            message.replace(at, 1, path);
            message += std::strerror(c.error);
        }
        auto write = [&] {
            OutputFile out = OutputFile::Open(path);
            out.Write("new text");
            out.Commit();
        };
        if (c.error == 0) {
            write();
        } else {
            EXPECT_TRUE(testing::ThrowsFileError(write, c.error, message)) << c.what;
        }
        if (c.holds != nullptr) {
            EXPECT_EQ(testing::ReadFileBytes(path), c.holds) << c.what;
        }
        EXPECT_EQ(testing::EntryCount(dir.path()), 1) << c.what;
        EXPECT_EQ(c.call->times, 0) << c.what << ": the fault was never reached";
        EXPECT_TRUE(c.also == nullptr || c.also->times == 0) << c.what << ": second fault";
    }
}

// The folder is flushed once the new file has its name, so that the name
// survives a power loss: a new file linked straight to its name as well as
// one renamed over the old file.
// A write large enough to go out from where it is, between bytes that are
// buffered: interrupted or written in parts it still gives every byte in
// order; failing at any of its writes it leaves the old file as it was.
TEST_F(SystemCallFaultsTest, AWriteFromWhereItIsFailsOrGivesEveryByteInOrder) {
    const struct {
        const char* what;
        Fault fault;
        std::size_t at_most = SIZE_MAX;
        int error = 0;  // 0: written
    } cases[] = {
        {"interrupted flush of the bytes before it", {1, EINTR}},
        {"interrupted large write", {2, EINTR, false, 1}},
        {"written a little at a time", {}, 4096},
        {"interrupted after a part", {1, EINTR, false, 5}, 65536},
        {"the bytes before it cannot be written", {1, ENOSPC}, SIZE_MAX, ENOSPC},
        {"full disk at the large write", {1, ENOSPC, false, 1}, SIZE_MAX, ENOSPC},
        {"full disk after a part of it", {1, ENOSPC, false, 3}, 65536, ENOSPC},
        {"the large write writes nothing", {1, 0, true, 1}, SIZE_MAX, EIO},
    };
    const std::string large(OutputFile::kWriteThroughBytes + 12345, 'L');
    const std::string expected = "head" + large + "tail";
    for (const auto& c : cases) {
        testing::TempDir dir;
        const std::string path = dir / "out.txt";
        testing::WriteFileBytes(path, "old");
        write_fault = c.fault;
        write_at_most = c.at_most;
        try {
            OutputFile out = OutputFile::Open(path);
            out.Write("head");
            out.Write(large);
            out.Write("tail");
            out.Commit();
            EXPECT_EQ(c.error, 0) << c.what << ": written";
        } catch (const OutputFileError& error) {
            EXPECT_EQ(error.code(), c.error) << c.what;
            EXPECT_STREQ(error.what(), "Stream write error") << c.what;
        }
        write_at_most = SIZE_MAX;
        EXPECT_EQ(write_fault.times, 0) << c.what << ": the fault was never reached";
        write_fault = {};
        EXPECT_EQ(testing::ReadFileBytes(path), c.error == 0 ? expected : "old") << c.what;
        EXPECT_EQ(testing::EntryCount(dir.path()), 1) << c.what;
    }
}

// Standard output that fails part-way through a flush is not written to
// again from the buffer's start when the output is then abandoned: what
// reached it is a prefix of what was written, never a part twice.
TEST_F(SystemCallFaultsTest, AFailedFlushIsNotWrittenAgain) {
    testing::TempDir dir;
    const std::string path = dir / "stdout.txt";
    std::string lines;
    for (int i = 0; lines.size() < 100000; ++i) {
        lines += "vert(" + std::to_string(i) + ",0,0)\r\n";
    }
    const int saved = ::dup(1);
    ASSERT_GE(saved, 0);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    std::fflush(stdout);
    ::dup2(file, 1);
    ::close(file);
    int error = 0;
    {
        write_at_most = 4096;
        write_fault = {1, EAGAIN, false, 2};  // two parts, then refused
        OutputFile out = OutputFile::StandardOutput();
        out.Write(lines);
        try {
            out.Finish();
        } catch (const OutputFileError& failed) {
            error = failed.code();
        }
        write_at_most = SIZE_MAX;
        out.Abandon();  // as a failed conversion leaves standard output
    }
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_EQ(error, EAGAIN);
    const std::string written = testing::ReadFileBytes(path);
    EXPECT_TRUE(written == lines.substr(0, written.size())) << "not a prefix";
    EXPECT_EQ(written.size(), 8192u);
}

TEST_F(SystemCallFaultsTest, TheFolderIsFlushedOnceTheFileHasItsName) {
    static std::string path;
    static bool flushed_with_the_new_name;
    system_calls.fsync = [](int fd) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && std::filesystem::exists(path) &&
            testing::ReadFileBytes(path) == "new text") {
            flushed_with_the_new_name = true;
        }
        return real.fsync(fd);
    };
    for (const bool replaced : {false, true}) {
        testing::TempDir dir;
        path = dir / "out.txt";
        if (replaced) {
            testing::WriteFileBytes(path, "old");
        }
        flushed_with_the_new_name = false;
        OutputFile out = OutputFile::Open(path);
        out.Write("new text");
        out.Commit();
        EXPECT_TRUE(flushed_with_the_new_name) << (replaced ? "replaced" : "new file");
    }
}

// A file whose extended attributes (an ACL among them) cannot all be given
// to a new file is overwritten instead, and keeps them.
TEST_F(SystemCallFaultsTest, AttributesNotCopiedKeepTheFile) {
    testing::TempDir dir;
    const std::string path = dir / "out.txt";
    testing::WriteFileBytes(path, "old");
    if (::setxattr(path.c_str(), "user.keep", "yes", 3, 0) != 0) {
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    fsetxattr_fault = {1, EPERM};
    OutputFile out = OutputFile::Open(path);
    out.Write("new text");
    out.Commit();
    EXPECT_EQ(fsetxattr_fault.times, 0);
    EXPECT_EQ(testing::ReadFileBytes(path), "new text");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    char value[4] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.keep", value, sizeof value), 3);
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
}

// A link put in the old file's place after it was looked at is not
// followed: the file is opened as it was seen or not at all.
TEST_F(SystemCallFaultsTest, ALinkSwappedInIsNotFollowed) {
    testing::TempDir dir;
    const std::string path = dir / "out.txt";
    static std::string other;
    other = dir / "other.txt";
    testing::WriteFileBytes(path, "old");
    testing::WriteFileBytes(other, "other");
    system_calls.openat = [](int folder, const char* name, int flags, mode_t mode) {
        if (std::string_view(name) == "out.txt") {
            ::unlinkat(folder, name, 0);
            ::symlinkat(other.c_str(), folder, name);
        }
        return real.openat(folder, name, flags, mode);
    };
    EXPECT_TRUE(
        testing::ThrowsFileError([&] { OutputFile::Open(path); }, ELOOP,
                                 "Cannot create file \"" + path + "\". " + std::strerror(ELOOP)));
    EXPECT_EQ(testing::ReadFileBytes(other), "other");
}

// An overwrite given up after it was finished leaves the file as it was,
// without the room reserved for the new text.
TEST_F(SystemCallFaultsTest, AnOverwriteGivenUpGivesItsRoomBack) {
    testing::TempDir dir;
    const std::string path = dir / "out.txt";
    testing::WriteFileBytes(path, "old");
    std::filesystem::create_hard_link(path, dir / "other.txt");  // overwritten, not replaced
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        OutputFile out = OutputFile::Open(path);
        out.Write(std::string(4 << 20, 'n'));
        out.Finish();
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(testing::ReadFileBytes(path), "old");
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(testing::EntryCount(dir.path()), 2);
}

// The overwrite copies the new text from its spool by seeking both files
// to each part (the tail past the old end, then the old part): a seek that
// fails, at any of them, fails the save with the old text whole, and where
// the message says the new text is kept, the copy holds all of it.
TEST_F(SystemCallFaultsTest, AFailingSeekInTheOverwriteLosesNothing) {
    const struct {
        const char* old;
        int seeks;  // the overwrite's
    } files[] = {{"old", 4}, {"old, and longer than the new", 2}};
    const std::string text = "new text, in place";
    for (const auto& file : files) {
        for (int seek = 0; seek <= file.seeks; ++seek) {
            testing::TempDir dir;
            const std::string path = dir / "out.txt";
            testing::WriteFileBytes(path, file.old);
            std::filesystem::create_hard_link(path, dir / "other.txt");  // overwritten in place
            lseek_fault = {1, EIO, false, seek};
            std::string kept;
            try {
                OutputFile out = OutputFile::Open(path);
                out.Write(text);
                out.Commit();
            } catch (const OutputFileError& error) {
                EXPECT_EQ(error.code(), EIO);
                EXPECT_STREQ(error.what(), "Stream write error");
                kept = error.place();
            }
            const std::string what = std::string(file.old) + ", seek " + std::to_string(seek);
            if (seek == file.seeks) {
                // No such seek: the overwrite is done.
                EXPECT_EQ(lseek_fault.times, 1) << what;
                EXPECT_EQ(testing::ReadFileBytes(path), text) << what;
                EXPECT_EQ(testing::EntryCount(dir.path()), 2) << what;
                continue;
            }
            EXPECT_EQ(lseek_fault.times, 0) << what << ": the fault was never reached";
            EXPECT_EQ(testing::ReadFileBytes(path), file.old) << what;
            int copies = 0;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename();
                if (name != "out.txt" && name != "other.txt") {
                    ++copies;
                    EXPECT_NE(kept.find("\"" + name + "\" beside it"), std::string::npos)
                        << what << ": " << name << " left, the message says " << kept;
                    EXPECT_EQ(testing::ReadFileBytes(entry.path()), text) << what;
                }
            }
            EXPECT_EQ(copies, kept.empty() ? 0 : 1) << what << ": " << kept;
            // From the copy of the old part on, the copy is kept and named.
            EXPECT_EQ(!kept.empty(), seek >= file.seeks - 2) << what << ": " << kept;
        }
    }
}

// Output held in the temporary file that cannot be read back whole is an
// error of that file, naming the temporary folder, never a short output;
// the points a picture spools fail so too, in the same words (both spill
// into SpilledBytes).
TEST_F(SystemCallFaultsTest, HeldOutputThatCannotBeReadBackIsAnError) {
    const struct {
        const char* what;
        Fault* call;
        Fault fault;
    } cases[] = {
        {"the file gives nothing back", &read_fault, {1, 0, true}},
        {"the file gives back less than it was given", &read_fault, {1, 0, true, 1}},
        {"a read fails", &read_fault, {1, EIO}},
        {"the file cannot be read from its start", &lseek_fault, {1, EIO}},
    };
    const std::string text(3 << 20, 'h');  // more than the memory holds
    const char* const tmpdir = std::getenv("TMPDIR");
    const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    for (const auto& c : cases) {
        for (const bool points : {false, true}) {
            const std::string what = std::string(points ? "points: " : "held output: ") + c.what;
            HeldOutput held;
            shape::PointSpool spool;
            std::uint64_t taken = 0;
            std::uint64_t given = 0;
            std::function<void()> read_back;
            if (points) {
                for (int i = 0; i < 100000; ++i) {  // more than the spool's buffer
                    spool.Add(i, i);
                }
                given = spool.size();
                read_back = [&] { spool.ForEach([&taken](double, double) { ++taken; }); };
            } else {
                held.Write(text);
                given = text.size();
                read_back = [&] {
                    held.ReadBack(UINT64_MAX,
                                  [&taken](std::string_view piece) { taken += piece.size(); });
                };
            }
            *c.call = c.fault;
            try {
                read_back();
                ADD_FAILURE() << what << ": no error, " << taken << " read back";
            } catch (const OutputFileError& error) {
                EXPECT_EQ(error.code(), EIO) << what;
                EXPECT_STREQ(error.what(), "Cannot read a temporary file") << what;
                EXPECT_EQ(error.place(), TemporaryFolderPlace(folder)) << what;
            }
            EXPECT_LT(taken, given) << what;
            EXPECT_EQ(c.call->times, 0) << what << ": the fault was never reached";
            *c.call = {};
        }
    }
}

// The stack an input's open structure spills into: a temporary file that
// cannot be written, moved in or read back fails as the stack file, naming
// the temporary folder, and gives back no byte it does not hold.
TEST_F(SystemCallFaultsTest, AStackFileThatFailsIsAnError) {
    const struct {
        const char* what;
        Fault* call;
        Fault fault;
        const char* said;
    } cases[] = {
        {"a write fails", &write_fault, {1, ENOSPC}, "Stream write error"},
        {"the file gives nothing back", &read_fault, {1, 0, true}, "Cannot read a temporary file"},
        {"a read fails", &read_fault, {1, EIO}, "Cannot read a temporary file"},
        {"the file cannot be read where asked",
         &lseek_fault,
         {1, EIO},
         "Cannot read a temporary file"},
    };
    const char* const tmpdir = std::getenv("TMPDIR");
    const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    const std::string bytes(8192, 's');
    for (const auto& c : cases) {
        const MakeStackSpill make = MakeStackFile;
        ByteStack stack({&make, 1024});  // spills at its first kilobyte
        const int expected = c.fault.error != 0 ? c.fault.error : EIO;
        try {
            const bool writing = c.call == &write_fault;
            if (!writing) {
                stack.Append(bytes);
            }
            *c.call = c.fault;
            if (writing) {
                stack.Append(bytes);
            }
            stack.Truncate(1000);  // read back from the file
            ADD_FAILURE() << c.what << ": no error";
        } catch (const StackFileError& error) {
            EXPECT_EQ(error.code(), expected) << c.what;
            EXPECT_STREQ(error.what(), c.said) << c.what;
            EXPECT_EQ(error.place(), TemporaryFolderPlace(folder)) << c.what;
        }
        EXPECT_EQ(c.call->times, 0) << c.what << ": the fault was never reached";
        *c.call = {};
    }
}

// A termination signal after an overwrite's tail was added, before the
// old part was written over, cuts the file back to what it was.
TEST_F(SystemCallFaultsTest, SignalBetweenFinishAndCommitCutsTheFileBack) {
    testing::TempDir dir;
    const std::string path = dir / "out.txt";
    testing::WriteFileBytes(path, "old");
    std::filesystem::create_hard_link(path, dir / "other.txt");  // overwritten, not replaced
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        native::RemoveTemporaryFilesOnSignals();
        OutputFile out = OutputFile::Open(path);
        out.Write("new text, longer than the old");
        out.Finish();
        std::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(testing::ReadFileBytes(path), "old");
    EXPECT_EQ(testing::EntryCount(dir.path()), 2);
}

// A termination signal that arrives just as the new file beside the target
// is made, before the program has noted it for removal, still removes it.
TEST_F(SystemCallFaultsTest, SignalAsTheTemporaryFileIsMadeRemovesIt) {
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    testing::WriteFileBytes(out, "old");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        native::RemoveTemporaryFilesOnSignals();
        // No unnamed files here: the new file has a name from the start.
        system_calls.openat = [](int folder, const char* name, int flags, mode_t mode) {
            if ((flags & O_TMPFILE) == O_TMPFILE) {
                errno = EOPNOTSUPP;
                return -1;
            }
            const int fd = real.openat(folder, name, flags, mode);
            if ((flags & O_CREAT) != 0) {
                std::raise(SIGTERM);
            }
            return fd;
        };
        try {
            OutputFile::Open(out);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
    EXPECT_EQ(testing::ReadFileBytes(out), "old");
}

}  // namespace
}  // namespace ase2heat
