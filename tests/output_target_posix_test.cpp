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

}  // namespace
}  // namespace ase2heat
