// An output written over its old bytes (a file with a second name): the
// named file shows nothing new until the overwrite, which is as short as
// it can be, and a kill in the middle of it leaves the whole new text
// beside the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "output_file.hpp"
#include "system_calls.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

const native::SystemCalls real_calls = native::system_calls;

// The hidden files beside the named one, with their bytes.
std::vector<std::string> HiddenFilesIn(const testing::TempDir& dir) {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with(".ase2heat-")) {
            texts.push_back(testing::ReadFileBytes(entry.path().string()));
        }
    }
    return texts;
}

// Finishing an overwrite, as the command line does before it draws the
// picture and commits, leaves the named file as it was, longer new text
// or shorter.
TEST(OverwriteTest, FinishingLeavesTheFileAsItWas) {
    for (const std::string& text : {std::string(100000, 'n'), std::string("n")}) {
        testing::TempDir dir;
        const std::string path = dir / "out.txt";
        testing::WriteFileBytes(path, "old text");
        std::filesystem::create_hard_link(path, dir / "other.txt");
        OutputFile out = OutputFile::Open(path);
        out.Write(text);
        out.Finish();
        EXPECT_EQ(testing::ReadFileBytes(path), "old text") << text.size();
        out.Commit();
        EXPECT_TRUE(testing::ReadFileBytes(path) == text) << text.size();
        EXPECT_TRUE(testing::ReadFileBytes(dir / "other.txt") == text) << text.size();
        EXPECT_EQ(testing::EntryCount(dir.path()), 2);
    }
}

// SIGKILL while the old bytes are written over: the file is then part
// old, part new, and a hidden file beside it holds the whole new text.
TEST(OverwriteTest, AKillWhileWritingOverLeavesTheNewText) {
    testing::TempDir dir;
    const std::string path = dir / "out.txt";
    const std::string old(3 << 20, 'o');
    const std::string text(3 << 20, 'n');
    testing::WriteFileBytes(path, old);
    std::filesystem::create_hard_link(path, dir / "other.txt");
    struct stat file {};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    static ino_t killed_in;
    killed_in = file.st_ino;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        OutputFile out = OutputFile::Open(path);
        out.Write(text);
        out.Finish();
        // Killed at the second write into the named file: after one block.
        native::system_calls.write = [](int fd, const void* bytes, std::size_t size) {
            static int writes = 0;
            struct stat info {};
            if (::fstat(fd, &info) == 0 && info.st_ino == killed_in && ++writes == 2) {
                ::kill(::getpid(), SIGKILL);
            }
            return real_calls.write(fd, bytes, size);
        };
        out.Commit();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string now = testing::ReadFileBytes(path);
    EXPECT_TRUE(now != old && now != text);
    const std::vector<std::string> hidden = HiddenFilesIn(dir);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_TRUE(hidden.front() == text);
}

}  // namespace
}  // namespace ase2heat
