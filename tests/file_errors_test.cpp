// Errors from real files and system calls, made to fail on purpose.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "convert_ase_file.hpp"
#include "file_error.hpp"
#include "file_source.hpp"
#include "output_file.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using namespace std::string_literals;
using testing::ThrowsFileError;

// Several errno values share one text, so the number must survive in code(). Numbers without a
// wording of their own fall through to "I/O error N": EIO is 5 on Linux and gives "I/O error 5",
// and even 0 is worded this way.
TEST(FileErrorTest, WordsEachErrorNumber) {
    const struct {
        int code;
        std::string text;
    } cases[] = {{ENOENT, "File not found"},
                 {ENOTDIR, "Invalid filename"},
                 {ENAMETOOLONG, "Invalid filename"},
                 {ELOOP, "Invalid filename"},  // a symbolic link that leads back to itself
                 {EMFILE, "Too many open files"},
                 {ENFILE, "Too many open files"},
                 {EACCES, "File access denied"},
                 {EPERM, "File access denied"},
                 {EROFS, "File access denied"},
                 {EISDIR, "File access denied"},
                 {ENOSPC, "Disk full"},
                 {EDQUOT, "Disk full"},
                 {EIO, "I/O error " + std::to_string(EIO)},
                 {0, "I/O error 0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileError(c.code).what(), c.text);
        EXPECT_EQ(FileError(c.code).code(), c.code);
    }
}

TEST(FileSourceTest, OpenFailuresCarryTheSystemError) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "plain.ase", "x");
    EXPECT_TRUE(
        ThrowsFileError([&] { FileSource(dir / "missing.ase"); }, ENOENT, "File not found"));
    // On Linux a read-only open(2) of a directory succeeds, yet the constructor is expected to
    // refuse it before anything is read.
    EXPECT_TRUE(
        ThrowsFileError([&] { FileSource(dir.path().string()); }, EISDIR, "File access denied"));
    // A regular file stands where the path needs a folder.
    EXPECT_TRUE(
        ThrowsFileError([&] { FileSource(dir / "plain.ase/x.ase"); }, ENOTDIR, "Invalid filename"));
    // 300 bytes exceed the 255 that Linux file systems commonly allow for one name.
    EXPECT_TRUE(ThrowsFileError([&] { FileSource(dir / std::string(300, 'n')); }, ENAMETOOLONG,
                                "Invalid filename"));
}

TEST(FileSourceTest, RunningOutOfFileHandles) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "track.ase", "x");
    if (testing::kSanitized) {
        GTEST_SKIP() << "the sanitizer runtime itself needs file handles for its checks";
    }
    rlimit saved{};
    // Stop here if this fails: saved is what the limit is put back to.
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // Only the soft limit drops, so the process may raise it again without privileges. Descriptors
    // already open keep working, but a new one fails with EMFILE.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    // The result is held in a variable so that the limit is restored before a failure is reported.
    const bool failed_as_expected =
        ThrowsFileError([&] { FileSource(dir / "track.ase"); }, EMFILE, "Too many open files");
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(failed_as_expected);
}

// The iterator's own descriptor on the folder is counted too: with only 0, 1 and 2 open this
// returns 4. Each call adds that same one, so two counts can be compared.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator()));
}

TEST(ConvertAseFileTest, ClosesTheFileWhateverHappens) {
    const std::size_t before = OpenDescriptors();
    std::uint64_t lines = 0;
    EXPECT_EQ(ConvertAseFile(testing::ExamplePath("track.ase"), [&](std::string_view) { ++lines; }),
              6u);
    EXPECT_EQ(lines, 6u);
    EXPECT_EQ(OpenDescriptors(), before);

    // The sink throws at the first line, so the file has to be closed while the exception passes
    // through.
    EXPECT_THROW(ConvertAseFile(testing::ExamplePath("track.ase"),
                                [](std::string_view) { throw std::runtime_error("sink failed"); }),
                 std::runtime_error);
    EXPECT_EQ(OpenDescriptors(), before);
}

// A FIFO that no program writes to reads as empty; opening it must not
// wait for a writer that never comes.
TEST(ConvertAseFileTest, FifoWithoutWriterIsEmpty) {
    testing::TempDir dir;
    const std::string fifo = dir / "pipe.ase";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open for reading would hang here, as nothing ever opens the other end.
    EXPECT_EQ(ConvertAseFile(fifo, [](std::string_view) {}), 0u);
}

// The file changing under the reader: a removed file stays readable while
// open; a truncated one simply ends early.
TEST(ConvertAseFileTest, InputChangingWhileRead) {
    testing::TempDir dir;
    const std::string path = dir / "track.ase";
    std::string ase;
    // Each line takes 35 bytes plus the digits of its index, about 8 MB in all.
    const std::uint64_t lines = 200000;  // several read blocks
    for (std::uint64_t i = 0; i < lines; ++i) {
        ase += "\t\t*SHAPE_VERTEX_KNOT\t" + std::to_string(i) + "\t1.0\t2.0\t0.0\r\n";
    }
    testing::WriteFileBytes(path, ase);
    // The first line's call unlinks the file and later calls find nothing to remove, which is no
    // error. The open descriptor keeps the data, so every line still arrives.
    EXPECT_EQ(ConvertAseFile(path, [&](std::string_view) { std::filesystem::remove(path); }),
              lines);

    testing::WriteFileBytes(path, ase);
    // Cut to nothing at the first line: what was already read is still converted, and the next
    // read meets the end.
    const std::uint64_t count =
        ConvertAseFile(path, [&](std::string_view) { std::filesystem::resize_file(path, 0); });
    // The exact count depends on how much was read before the cut, so only its bounds are checked.
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, lines);
}

TEST(OutputFileTest, CreateFailureNamesTheFileAndReason) {
    testing::TempDir dir;
    const std::string path = dir / "missing/track.txt";
    EXPECT_TRUE(ThrowsFileError([&] { OutputFile::Open(path); }, ENOENT,
                                "Cannot create file \"" + path + "\". No such file or directory"));
}

TEST(OutputFileTest, FullDeviceIsAStreamWriteError) {
    testing::TempDir dir;
    std::filesystem::create_symlink("/dev/full", dir / "full.txt");
    OutputFile out = OutputFile::Open(dir / "full.txt");
    // Every write to /dev/full fails with ENOSPC. This call must not throw, since these few bytes
    // are held back until Commit.
    out.Write("vert(1,2,0)\r\n");
    EXPECT_TRUE(ThrowsFileError([&] { out.Commit(); }, ENOSPC, "Stream write error"));
}

TEST(OutputFileTest, ReplacingGoesThroughLinksAndIntoDevices) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "target.txt", "old");
    std::filesystem::create_symlink(dir / "target.txt", dir / "link.txt");
    OutputFile linked = OutputFile::Open(dir / "link.txt");
    linked.Write("new");
    linked.Commit();
    // Had the link itself been replaced, it would now be a plain file and target.txt would still
    // hold "old".
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(testing::ReadFileBytes(dir / "target.txt"), "new");

    // A device is written in place, never replaced.
    std::filesystem::create_symlink("/dev/full", dir / "full.txt");
    OutputFile full = OutputFile::Open(dir / "full.txt");
    full.Write("vert(1,2,0)\r\n");
    EXPECT_TRUE(ThrowsFileError([&] { full.Commit(); }, ENOSPC, "Stream write error"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    // target.txt, link.txt and full.txt: a temporary file left behind would make four.
    EXPECT_EQ(testing::EntryCount(dir.path()), 3);
}

}  // namespace
}  // namespace ase2heat
