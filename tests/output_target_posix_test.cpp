// How an output's new file is made, opened and put in place on POSIX,
// watched through the system-call table: what another user could see of
// it meanwhile, and what a file swapped in meanwhile is spared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "output_file.hpp"
#include "shape_svg.hpp"
#include "system_calls.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using native::system_calls;

const native::SystemCalls real_calls = system_calls;

class OutputTargetTest : public ::testing::Test {
  protected:
    void TearDown() override { system_calls = real_calls; }
};

// The modes the new files beside the target had as they were made.
std::vector<mode_t> made_modes;

// Where the filesystem has no unnamed files (or there is no /proc), the new
// file has a name from the start, which anyone may open while the output
// is written: it is made readable by its owner only, whatever mode the
// replaced file has, and gets that mode with the rest.
TEST_F(OutputTargetTest, ANamedNewFileIsTheOwnersAloneUntilItIsComplete) {
    system_calls.openat = [](int folder, const char* name, int flags, mode_t mode) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        const int fd = real_calls.openat(folder, name, flags, mode);
        struct stat info {};
        if ((flags & O_CREAT) != 0 && fd >= 0 && ::fstat(fd, &info) == 0) {
            made_modes.push_back(info.st_mode & 07777);
        }
        return fd;
    };
    for (const mode_t mode : {0600, 0640, 0644}) {
        testing::TempDir dir;
        const std::string path = dir / "out.txt";
        testing::WriteFileBytes(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        made_modes.clear();
        OutputFile out = OutputFile::Open(path);
        out.Write("new");
        out.Commit();
        ASSERT_EQ(made_modes.size(), 1u);
        EXPECT_EQ(made_modes.front() & 077, 0u) << std::oct << mode;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(testing::ReadFileBytes(path), "new");
        EXPECT_EQ(testing::EntryCount(dir.path()), 1);
    }
}

// What the test swaps in as the output is opened or put in place.
std::string swapped_name, swapped_in;
bool swapped = false;

// Puts swapped_in in swapped_name's place (by rename), once.
void Swap() {
    if (!swapped) {
        swapped = true;
        ASSERT_EQ(::rename(swapped_in.c_str(), swapped_name.c_str()), 0);
    }
}

// A target found not to be a regular file, a device or a FIFO, is written
// as it is; a regular file swapped in before it is opened is not emptied,
// but replaced as any regular file is.
TEST_F(OutputTargetTest, AFileSwappedInForADeviceIsNotEmptied) {
    testing::TempDir dir;
    swapped_name = dir / "out.txt";
    swapped_in = dir / "file";
    swapped = false;
    ASSERT_EQ(::mkfifo(swapped_name.c_str(), 0600), 0);
    testing::WriteFileBytes(swapped_in, "old");
    // Held open, so that opening the FIFO for writing never waits.
    const int reader = ::open(swapped_name.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    system_calls.openat = [](int folder, const char* name, int flags, mode_t mode) {
        if (std::string_view(name) == "out.txt") {
            Swap();
        }
        return real_calls.openat(folder, name, flags, mode);
    };
    {
        OutputFile out = OutputFile::Open(swapped_name);
        out.Write("new");
        EXPECT_EQ(testing::ReadFileBytes(swapped_name), "old");
    }
    ::close(reader);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(testing::ReadFileBytes(swapped_name), "old");
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
}

// A large write to a FIFO goes out at once, after the bytes buffered
// before it, rather than wait in the buffer for a flush: it is written from
// where it is, not copied in.
TEST_F(OutputTargetTest, ALargeWriteGoesOutAtOnceAfterWhatIsBuffered) {
    testing::TempDir dir;
    const std::string fifo = dir / "out.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Room in the FIFO for all of it, so that the write never waits.
    ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 2 * OutputFile::kWriteThroughBytes), 0);
    const auto readable = [reader] {
        std::string bytes;
        char piece[65536];
        for (ssize_t n; (n = ::read(reader, piece, sizeof piece)) > 0;) {
            bytes.append(piece, static_cast<std::size_t>(n));
        }
        return bytes;
    };
    {
        OutputFile out = OutputFile::Open(fifo);
        out.Write("a");
        EXPECT_EQ(readable(), "");
        const std::string large(OutputFile::kWriteThroughBytes, 'b');
        out.Write(large);
        EXPECT_EQ(readable(), "a" + large);
        out.Write("c");
        EXPECT_EQ(readable(), "");
        out.Commit();
        EXPECT_EQ(readable(), "c");
    }
    ::close(reader);
}

// A rename the folder refuses is done as an overwrite of the file that was
// vetted when the output was opened, never of what took its name since:
// here a link to another file.
TEST_F(OutputTargetTest, TheRenameRefusedOverwritesOnlyTheFileVetted) {
    testing::TempDir dir;
    swapped_name = dir / "out.txt";
    swapped_in = dir / "link";
    swapped = false;
    testing::WriteFileBytes(swapped_name, "old");
    testing::WriteFileBytes(dir / "other.txt", "other");
    std::filesystem::create_symlink("other.txt", swapped_in);
    system_calls.renameat = [](int, const char*, int, const char*) {
        Swap();
        errno = EPERM;  // as a sticky folder refuses it
        return -1;
    };
    {
        OutputFile out = OutputFile::Open(swapped_name);
        out.Write("new");
        EXPECT_THROW(out.Commit(), OutputFileError);
    }
    EXPECT_TRUE(swapped);
    EXPECT_EQ(testing::ReadFileBytes(dir / "other.txt"), "other");
    EXPECT_EQ(testing::EntryCount(dir.path()), 2);
}

// The folder cannot be flushed after the rename: the file holds the new
// text, and the error says so rather than that the text was not written.
TEST_F(OutputTargetTest, AFolderNotFlushedAfterTheRenameIsReplacedNotConfirmed) {
    system_calls.fsync = [](int fd) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            errno = EIO;
            return -1;
        }
        return real_calls.fsync(fd);
    };
    for (const bool exists : {false, true}) {
        testing::TempDir dir;
        const std::string path = dir / "out.txt";
        if (exists) {
            testing::WriteFileBytes(path, "old");
        }
        OutputFile out = OutputFile::Open(path);
        out.Write("new");
        EXPECT_TRUE(testing::ThrowsFileError([&] { out.Commit(); }, EIO,
                                             "Replaced but not confirmed on the disk"))
            << exists;
        EXPECT_EQ(testing::ReadFileBytes(path), "new");
        EXPECT_EQ(testing::EntryCount(dir.path()), 1);
    }
}

// The picture's points wait in a file of the temporary folder: when they
// cannot be read back, the error names that folder and is the picture's
// output error, not the input's nor the lines'.
TEST_F(OutputTargetTest, PointsThatCannotBeReadBackNameTheTemporaryFolder) {
    shape::ShapeSvgOfLines picture;
    for (int i = 0; i < 10000; ++i) {  // more than the points kept in memory
        picture.AddLine("vert(" + std::to_string(i) + ",1,0)");
    }
    system_calls.read = [](int, void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    const char* const tmpdir = std::getenv("TMPDIR");
    const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    try {
        picture.Write([](std::string_view) {});
        ADD_FAILURE() << "no error";
    } catch (const OutputFileError& error) {
        EXPECT_EQ(error.code(), EIO);
        EXPECT_STREQ(error.what(), "Cannot read a temporary file");
        EXPECT_EQ(error.place(), "Temporary folder \"" + folder + "\"");
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not an output error: " << error.what();
    }
}

// -o and --svg as the command line writes them: the lines and the
// picture, old files in place when old_files, both written and finished.
struct OutputPair {
    explicit OutputPair(bool old_files)
        : dir(),
          lines(dir / "out.txt"),
          picture(dir / "picture.svg"),
          a(OpenAfter(old_files, lines, "old")),
          b(OpenAfter(old_files, picture, "old picture")) {
        a.Write("new");
        b.Write("new picture");
        a.Finish();
        b.Finish();
    }

    // The output at path, opened once its old file is there, if any.
    static OutputFile OpenAfter(bool old_file, const std::string& path, const std::string& old) {
        if (old_file) {
            testing::WriteFileBytes(path, old);
        }
        return OutputFile::Open(path);
    }

    testing::TempDir dir;
    std::string lines;
    std::string picture;
    OutputFile a;
    OutputFile b;
};

// The second of a pair takes its place, but its folder cannot be flushed
// after: the first stays new with it and is said to be, rather than go
// back alone and leave the picture new beside the old lines.
int folder_flushes = 0;

TEST_F(OutputTargetTest, APairWhoseSecondIsReplacedButNotConfirmedStaysTogether) {
    system_calls.fsync = [](int fd) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && ++folder_flushes > 1) {
            errno = EIO;
            return -1;
        }
        return real_calls.fsync(fd);
    };
    for (const bool exists : {false, true}) {
        folder_flushes = 0;
        OutputPair pair(exists);
        auto& [dir, lines, picture, a, b] = pair;
        const OutputFile* failed = nullptr;
        const OutputFile* replaced = nullptr;
        EXPECT_TRUE(
            testing::ThrowsFileError([&] { OutputFile::CommitTogether(a, b, &failed, &replaced); },
                                     EIO, "Replaced but not confirmed on the disk"))
            << exists;
        EXPECT_EQ(failed, &b) << exists;
        EXPECT_EQ(replaced, &a) << exists;
        EXPECT_TRUE(std::filesystem::exists(lines) && testing::ReadFileBytes(lines) == "new")
            << exists;
        EXPECT_EQ(testing::ReadFileBytes(picture), "new picture") << exists;
        EXPECT_EQ(testing::EntryCount(dir.path()), 2) << exists;
    }
}

// The picture fails to take its place and the exchange that would put the
// lines' old file back fails too: the lines keep their new text and are
// said to, and the old file, which had the new file's hidden name by then,
// is not left beside them.
int exchanges = 0;

TEST_F(OutputTargetTest, APairWhoseFirstCannotBeExchangedBackIsSaidReplaced) {
    system_calls.renameat2 = [](int from_folder, const char* from, int to_folder, const char* to,
                                unsigned flags) {
        if (++exchanges > 1) {
            errno = EIO;
            return -1;
        }
        return real_calls.renameat2(from_folder, from, to_folder, to, flags);
    };
    system_calls.renameat = [](int, const char*, int, const char*) {
        errno = EIO;
        return -1;
    };
    exchanges = 0;
    OutputPair pair(true);
    auto& [dir, lines, picture, a, b] = pair;
    const OutputFile* failed = nullptr;
    const OutputFile* replaced = nullptr;
    EXPECT_TRUE(
        testing::ThrowsFileError([&] { OutputFile::CommitTogether(a, b, &failed, &replaced); }, EIO,
                                 "Cannot create file \"" + picture + "\". Input/output error"));
    EXPECT_EQ(failed, &b);
    EXPECT_EQ(replaced, &a);
    EXPECT_EQ(testing::ReadFileBytes(lines), "new");
    EXPECT_EQ(testing::ReadFileBytes(picture), "old picture");
    b.Abandon();
    EXPECT_EQ(testing::EntryCount(dir.path()), 2);
}

}  // namespace
}  // namespace ase2heat
