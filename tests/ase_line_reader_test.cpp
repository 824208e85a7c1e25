#include "ase_line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extract_word.hpp"
#include "sources.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

Lines ReadAll(ByteSource& source, std::size_t block_size,
              AseLineReader::SettledByPrefix settled = nullptr) {
    AseLineReader reader(source, block_size, settled);
    Lines lines;
    std::string_view line;
    while (reader.NextLine(line)) {
        lines.emplace_back(line);
    }
    return lines;
}

struct ReaderCase {
    const char* name;
    std::string input;
    Lines expected;
};

class AseLineReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// Every case is read through several read sizes and buffer sizes, so that a
// line end, a CR LF pair or a stray CR also falls across a read boundary and
// the buffer has to move and grow under a line.
TEST_P(AseLineReaderTest, CutsLines) {
    const ReaderCase& c = GetParam();
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, SIZE_MAX}) {
        for (std::size_t block :
             {std::size_t{1}, std::size_t{4}, AseLineReader::kDefaultBlockSize}) {
            MemorySource source(c.input, chunk);
            EXPECT_EQ(ReadAll(source, block), c.expected)
                << "chunk " << chunk << ", block " << block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, AseLineReaderTest,
    ::testing::Values(
        ReaderCase{"Empty", "", {}}, ReaderCase{"LfEnds", "a\nb\n", {"a", "b"}},
        ReaderCase{"CrLfEnds", "a\r\nb\r\n", {"a", "b"}},
        ReaderCase{"LastLineWithoutLf", "a\nb", {"a", "b"}},
        ReaderCase{"EmptyLinesCount", "\n\r\n\nx\n", {"", "", "", "x"}},
        ReaderCase{"StrayCrJoins", "ab\rcd\r\r\ne\rf", {"abcd", "ef"}},
        ReaderCase{"CrOnlyIsOneLine", "one\rtwo\rthree\r", {"onetwothree"}},
        ReaderCase{"CtrlZEnds",
                   "a\nb\x1A"
                   "c\nd\n",
                   {"a", "b"}},
        ReaderCase{"CtrlZAtLineStart",
                   "a\n\x1A"
                   "b\n",
                   {"a"}},
        ReaderCase{"CtrlZAfterCr", "a\r\x1A", {"a"}},
        ReaderCase{"CtrlZBeforeLf",
                   "a\nb\x1A\n"
                   "c\n",
                   {"a", "b"}},
        ReaderCase{"CrCtrlZBeforeLf",
                   "a\nb\r\x1A\n"
                   "c\n",
                   {"a", "b"}},
        ReaderCase{"OtherBytesPass", "\0\t\v\f\x7F\x80\xA0\xFF\n"s, {"\0\t\v\f\x7F\x80\xA0\xFF"s}},
        ReaderCase{"LongLine",
                   std::string(5000, 'x') + "\r\n" + std::string(3000, 'y'),
                   {std::string(5000, 'x'), std::string(3000, 'y')}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AseLineReaderSourceTest, NothingAfterCtrlZIsRead) {
    // The source fails if asked again after handing out the Ctrl-Z.
    testing::FailingSource source("a\n\x1A");
    EXPECT_EQ(ReadAll(source, 16), Lines{"a"});
    EXPECT_EQ(source.reads(), 1);
}

// However small the source's reads, each byte is searched for a line end
// once at most: a long line is not searched again from its start after
// every read.
TEST(AseLineReaderSourceTest, EachByteIsSearchedOnce) {
    const std::string input = "*MESH " + std::string(1 << 20, 'x') + "\r\nne\rxt\r\n";
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{4096}, SIZE_MAX}) {
        MemorySource source(input, chunk);
        AseLineReader reader(source, 64);
        Lines lines;
        for (std::string_view line; reader.NextLine(line);) {
            lines.emplace_back(line);
        }
        EXPECT_EQ(lines, (Lines{"*MESH " + std::string(1 << 20, 'x'), "next"}));
        EXPECT_LE(reader.bytes_searched(), input.size()) << "chunk " << chunk;
    }
}

// A line whose first bytes settle what the caller makes of it comes back
// cut short, and the reader goes on after its end: the lines after it, a
// Ctrl-Z in the part not kept, or the end of the input.
TEST(AseLineReaderSourceTest, SettledLinesAreCutShort) {
    const auto settled = [](std::string_view prefix) { return prefix.starts_with("cut"); };
    const std::string long_tail(100, 'x');
    const struct {
        std::string input;
        Lines expected;
    } cases[] = {
        {"cut" + long_tail + "\r\nkeep" + long_tail + "\n", {"cutxxxxx", "keep" + long_tail}},
        {"cut\r" + long_tail + "\x1A" + "after\n", {"cutxxxxx"}},
        {"cut" + long_tail + "\r\r" + long_tail + "\n\nlast", {"cutxxxxx", "", "last"}},
        {"cut" + long_tail, {"cutxxxxx"}},
        {"short\ncut\n", {"short", "cut"}},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{3}, std::size_t{16}, SIZE_MAX}) {
            // A block of 16 bytes: lines are offered once past 8.
            MemorySource source(c.input, chunk);
            EXPECT_EQ(ReadAll(source, 16, settled), c.expected) << "chunk " << chunk;
        }
    }
}

// Lines of every length up to 150, ending in LF or CR LF, some with a stray
// CR inside, over several windows of classified bytes: every line end falls
// at every place of a block and across windows and reads, and each line comes
// with the separator bits of its own first bytes.
TEST(AseLineReaderSourceTest, LinesAndSeparatorsAtEveryPlace) {
    const std::string word_bytes = "x\xA0 \t*9\xFF\0"s;
    std::string input;
    Lines expected;
    for (std::size_t i = 0; input.size() < 100'000; ++i) {
        std::string line;
        for (std::size_t k = 0; k < i * 7 % 151; ++k) {
            line += word_bytes[(i + k * k) % word_bytes.size()];
        }
        expected.push_back(line);
        const std::size_t half = i % 13 == 5 ? line.size() / 2 : line.size();
        input += line.substr(0, half) + (i % 13 == 5 ? "\r" : "") + line.substr(half) +
                 (i % 3 == 0 ? "\n" : "\r\n");
    }
    for (const std::size_t chunk : {std::size_t{61}, std::size_t{4093}, SIZE_MAX}) {
        for (const std::size_t block : {std::size_t{4096}, AseLineReader::kDefaultBlockSize}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + ", block " + std::to_string(block));
            MemorySource source(input, chunk);
            AseLineReader reader(source, block);
            std::size_t n = 0;
            std::uint64_t separators;
            for (std::string_view line; reader.NextLine(line, separators); ++n) {
                ASSERT_LT(n, expected.size());
                ASSERT_EQ(line, expected[n]) << "line " << n;
                const std::size_t covered =
                    std::min(line.size(), AseLineReader::kSeparatorBitsPerLine);
                for (std::size_t k = 0; k < covered; ++k) {
                    ASSERT_EQ((separators >> k & 1) != 0, IsWordSeparator(line[k]))
                        << "line " << n << ", byte " << k;
                }
            }
            EXPECT_EQ(n, expected.size());
        }
    }
}

TEST(AseLineReaderSourceTest, ReadErrorReachesTheCaller) {
    testing::FailingSource source("first\nsecond\n");
    AseLineReader reader(source);
    std::string_view line;
    EXPECT_TRUE(testing::ThrowsFileError(
        [&] {
            while (reader.NextLine(line)) {
            }
        },
        testing::kDiskReadError, "I/O error " + std::to_string(testing::kDiskReadError)));
}

}  // namespace
}  // namespace ase2heat
