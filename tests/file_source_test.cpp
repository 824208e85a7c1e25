// Input files are read ahead on a thread of their own (with more than one
// processor to run on): the lines and their conversion are those of
// reading in turn. file_source_posix_test.cpp sees the thread at work.
#include "file_source.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert_ase_file.hpp"
#include "reading_ahead.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using Lines = std::vector<std::string>;

TEST(FileSourceTest, LargeFilesAreReadAheadAndConvertAsReadInTurn) {
    const testing::Watchdog watchdog;  // a read started ahead and never given up hangs
    testing::TempDir dir;
    const std::string path = dir / "large.ase";
    const std::string text = testing::ManyBuffersOfAse();
    const Lines expected = testing::ConvertedInTurn(text);
    struct Case {
        const char* what;
        std::string bytes;
        Lines lines;
    };
    // A Ctrl-Z part-way ends the conversion with a read started ahead.
    const std::size_t cut = text.find('\n', text.size() / 2) + 1;
    const Case cases[] = {
        {"whole", text, expected},
        {"ended by a Ctrl-Z", text.substr(0, cut) + "\x1A" + text.substr(cut),
         testing::ConvertedInTurn(text.substr(0, cut))},
    };
    for (const Case& c : cases) {
        testing::WriteFileBytes(path, c.bytes);
        Lines lines;
        const std::uint64_t count =
            ConvertAseFile(path, [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(count, c.lines.size()) << c.what;
        EXPECT_TRUE(lines == c.lines) << c.what;
        // Closed, and no longer read, once the conversion is over.
        EXPECT_TRUE(std::filesystem::remove(path)) << c.what;
    }
}

}  // namespace
}  // namespace ase2heat
