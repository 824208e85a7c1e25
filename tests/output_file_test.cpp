#include "output_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace ase2heat {
namespace {

using namespace std::string_literals;

TEST(OutputFileTest, WritesExactBytesOverTheOldFile) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir / "out.txt", std::string(100, 'o'));
    OutputFile out = OutputFile::Open(dir / "out.txt");
    const std::string big(3 << 20, '\xA0');
    out.Write("a\0\r\n"s);
    out.Write(big);
    out.Commit();
    EXPECT_EQ(testing::ReadFileBytes(dir / "out.txt"), "a\0\r\n"s + big);
}

TEST(OutputFileTest, ReplacesOnlyOnCommit) {
    testing::TempDir dir;
    const std::string path = dir / "out.txt";
    testing::WriteFileBytes(path, "old");
    {
        OutputFile abandoned = OutputFile::Open(path);
        abandoned.Write("new");
#ifdef _WIN32
        // A hidden new file beside it, which a console event removes.
        EXPECT_EQ(testing::EntryCount(dir.path()), 2);
#else
        // The new file has no name until it takes the old one's place, so
        // nothing is left beside it whatever ends the program.
        EXPECT_EQ(testing::EntryCount(dir.path()), 1);
#endif
    }
    EXPECT_EQ(testing::ReadFileBytes(path), "old");
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);

    OutputFile kept = OutputFile::Open(path);
    kept.Write("new");
    kept.Commit();
    EXPECT_EQ(testing::ReadFileBytes(path), "new");
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
}

}  // namespace
}  // namespace ase2heat
