#include "output_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Writes near the sizes that go out from where they are rather than be
// copied in, after bytes built in place, keep the order they came in.
TEST(OutputFileTest, WritesAroundTheWriteThroughSizeKeepTheirOrder) {
    constexpr std::size_t through = OutputFile::kWriteThroughBytes;
    const std::vector<std::vector<std::size_t>> cases = {
        {through},
        {1, through},
        {through - 1, through - 1, through - 1, through - 1, through - 1},
        {through + 1, 3, OutputFile::kBufferSize - 2, through, 0, 7},
        {OutputFile::kBufferSize - 10, through, OutputFile::kBufferSize + 1},
    };
    for (const std::vector<std::size_t>& sizes : cases) {
        testing::TempDir dir;
        OutputFile out = OutputFile::Open(dir / "out.txt");
        std::string expected;
        char next = 'a';
        for (const std::size_t size : sizes) {
            // One byte built in place, as the conversion builds its lines.
            OutputBuffer::Room room = out.FreeRoom();
            if (room.next == room.limit) {
                room = out.Drain(room.next);
            }
            *room.next = '|';
            out.Filled(room.next + 1);
            expected += '|';
            const std::string bytes(size, next);
            out.Write(bytes);
            expected += bytes;
            next = next == 'z' ? 'a' : static_cast<char>(next + 1);
        }
        out.Commit();
        EXPECT_EQ(testing::ReadFileBytes(dir / "out.txt"), expected) << sizes.size() << " writes";
    }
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
