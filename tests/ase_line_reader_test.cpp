#include "ase_line_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "extract_word.hpp"
#include "sources.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

Lines ReadAll(ByteSource& source, std::size_t read_size,
              AseLineReader::CondenseLine condense = nullptr) {
    AseLineReader reader(source, read_size, condense);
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
// the buffer has to move and grow under a line; and again reading ahead,
// where lines also cross from one buffer to the other.
TEST_P(AseLineReaderTest, CutsLines) {
    const ReaderCase& c = GetParam();
    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, SIZE_MAX}) {
        for (std::size_t read_size :
             {std::size_t{1}, std::size_t{4}, AseLineReader::kDefaultReadSize}) {
            for (const bool ahead : {false, true}) {
                MemorySource source(c.input, chunk, ahead);
                EXPECT_EQ(ReadAll(source, read_size), c.expected)
                    << "chunk " << chunk << ", read size " << read_size << ", ahead " << ahead;
            }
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

// A line that a condensing caller settles comes back as condensed, and the
// reader goes on after its end: the lines after it, a Ctrl-Z in the part
// not kept, or the end of the input.
TEST(AseLineReaderSourceTest, SettledLinesAreCutShort) {
    const auto settle_cut = [](char* prefix, std::size_t size) {
        const bool cut = std::string_view(prefix, size).starts_with("cut");
        return AseLineReader::Condensed{cut ? 3 : size, cut};
    };
    // Longer than half the buffer, whether or not it reads ahead.
    const std::string long_tail(5000, 'x');
    const struct {
        std::string input;
        Lines expected;
    } cases[] = {
        {"cut" + long_tail + "\r\nkeep" + long_tail + "\n", {"cut", "keep" + long_tail}},
        {"cut\r" + long_tail + "\x1A" + "after\n", {"cut"}},
        {"cut" + long_tail + "\r\r" + long_tail + "\n\nlast", {"cut", "", "last"}},
        {"cut" + long_tail, {"cut"}},
        {"short\ncut\n", {"short", "cut"}},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{3}, std::size_t{16}, SIZE_MAX}) {
            for (const bool ahead : {false, true}) {
                // Reads of 16 bytes: lines are condensed once past 8 (past
                // half the larger buffers when reading ahead).
                MemorySource source(c.input, chunk, ahead);
                EXPECT_EQ(ReadAll(source, 16, settle_cut), c.expected)
                    << "chunk " << chunk << ", ahead " << ahead;
            }
        }
    }
}

// A settled line may keep all it was offered, more than half the buffer:
// the rest of it is still read past in the room left, and the lines after
// it come whole.
TEST(AseLineReaderSourceTest, SettledLineThatFillsTheBuffer) {
    const auto settle_keeping_all = [](char* prefix, std::size_t size) {
        return AseLineReader::Condensed{size, std::string_view(prefix, size).starts_with("all")};
    };
    const std::string line = "all" + std::string(5000, 'x');
    const std::string input = line + "\nnext\n";
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
        for (const bool ahead : {false, true}) {
            MemorySource source(input, chunk, ahead);
            const Lines lines = ReadAll(source, 16, settle_keeping_all);
            ASSERT_EQ(lines.size(), 2u) << "chunk " << chunk << ", ahead " << ahead;
            EXPECT_TRUE(line.starts_with(lines[0])) << lines[0];
            EXPECT_GT(lines[0].size(), 8u);
            EXPECT_EQ(lines[1], "next");
        }
    }
}

// What a line being condensed is offered is exactly its bytes so far (the
// condensed part, then the bytes read since, stray CRs dropped), no more;
// and the buffer grows only while what is left of it is long.
TEST(AseLineReaderSourceTest, CondensedLinesAreOfferedTheirBytesAndKeepTheBufferSmall) {
    // Keeps a line's dots out of memory, and checks each offer against the
    // line: dots dropped, every other byte as the line has it, in order.
    static std::string line;
    static bool offers_match;
    const auto drop_dots = [](char* prefix, std::size_t size) {
        std::string kept(prefix, size);
        std::erase(kept, '.');
        std::string line_kept = line;
        std::erase(line_kept, '.');
        offers_match = offers_match && line_kept.starts_with(kept);
        std::memcpy(prefix, kept.data(), kept.size());
        return AseLineReader::Condensed{kept.size(), false};
    };
    std::string input;
    for (int i = 0; i < 20000; ++i) {
        line += i % 1000 == 0 ? "\r" : i % 50 == 0 ? "x" : ".";
    }
    line = "a" + line + "b";
    input = line + "\r\nnext\n";
    std::erase(line, '\r');
    for (const std::size_t chunk : {std::size_t{5}, std::size_t{61}, SIZE_MAX}) {
        offers_match = true;
        MemorySource source(input, chunk);
        AseLineReader reader(source, 256, drop_dots);
        std::string_view got;
        ASSERT_TRUE(reader.NextLine(got));
        std::string without_dots(got);
        std::erase(without_dots, '.');
        std::string expected = line;
        std::erase(expected, '.');
        EXPECT_EQ(without_dots, expected) << "chunk " << chunk;
        EXPECT_TRUE(offers_match) << "chunk " << chunk;
        // Grown only while the condensed line filled a quarter of it; the
        // whole line would need 32 KiB.
        EXPECT_LE(reader.buffer_capacity(), 8 * expected.size()) << "chunk " << chunk;
        ASSERT_TRUE(reader.NextLine(got));
        EXPECT_EQ(got, "next");
    }
}

// Lines of every length up to 150, ending in LF or CR LF, some with a stray
// CR inside, over several batches of classified blocks: every line end falls
// at every place of a block and across batches and reads, and each line comes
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
        for (const auto& [read_size, ahead] :
             {std::pair{std::size_t{4096}, false},
              std::pair{AseLineReader::kDefaultReadSize, false}, std::pair{std::size_t{4096}, true},
              std::pair{std::size_t{333}, true}}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + ", read size " +
                         std::to_string(read_size) + ", ahead " + std::to_string(ahead));
            MemorySource source(input, chunk, ahead);
            AseLineReader reader(source, read_size);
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

// Reading ahead, lines longer than the room in front of the bytes read
// ahead take only part of those bytes, and the lines after them the rest,
// before the buffers trade places again.
TEST(AseLineReaderSourceTest, LongLinesTakePartOfTheBytesReadAhead) {
    std::string input;
    Lines expected;
    const std::size_t lengths[] = {10, 5000, 100, 9000, 3, 4097, 4095, 70000, 0, 2100};
    for (std::size_t i = 0; input.size() < 400'000; ++i) {
        std::string line(lengths[i % std::size(lengths)] + i % 5, static_cast<char>('a' + i % 26));
        expected.push_back(line);
        input += line + (i % 2 == 0 ? "\r\n" : "\n");
    }
    for (const std::size_t read_size : {std::size_t{1000}, std::size_t{4096}, std::size_t{65536}}) {
        for (const std::size_t chunk : {std::size_t{333}, SIZE_MAX}) {
            MemorySource source(input, chunk, true);
            EXPECT_TRUE(ReadAll(source, read_size) == expected)
                << "read size " << read_size << ", chunk " << chunk;
            EXPECT_GT(source.reads_started(), 0);
        }
    }
}

// Exactly that case: the first read ends 5000 bytes into a line, which is
// moved to the front and takes all the room there is, 904 bytes short of
// all the bytes read ahead; the short lines after it use up those 904 bytes
// before the next read.
TEST(AseLineReaderSourceTest, BytesReadAheadAreUsedUpBeforeTheNextRead) {
    const std::size_t read_size = 65536;
    const std::string short_line = "abcdefghij";
    std::string input;
    Lines expected;
    const auto add = [&](const std::string& line) {
        input += line + "\n";
        expected.push_back(line);
    };
    while (input.size() + short_line.size() + 1 <= read_size - 5000) {
        add(short_line);
    }
    add(std::string(read_size - 5000 - input.size() - 1, 'p'));
    add(std::string(5100, 'L'));
    while (input.size() < 4 * read_size) {
        add(short_line);
    }
    MemorySource source(input, SIZE_MAX, true);
    EXPECT_TRUE(ReadAll(source, read_size) == expected);
}

// A source that reads ahead is asked to once the input has given a full
// read, and not before, so a small input costs no second buffer or read;
// a read started ahead is given up at a Ctrl-Z (nothing after it is used)
// and when the reader goes before the end of the input.
TEST(AseLineReaderSourceTest, ReadsAheadOnceAFullReadHasCome) {
    const std::string lines = "*SHAPE_VERTEX_KNOT 0 1 2 3\r\n";
    std::string many;
    while (many.size() < 5000) {
        many += lines;
    }
    struct Case {
        std::string input;
        std::size_t lines_to_take;
        bool some_started;
    };
    for (const Case& c : {Case{lines + lines, 2, false}, Case{many, SIZE_MAX, true},
                          Case{many + "\x1A" + many, SIZE_MAX, true}, Case{many, 3, true}}) {
        MemorySource source(c.input, SIZE_MAX, true);
        {
            AseLineReader reader(source, 1024);
            std::string_view line;
            for (std::size_t n = 0; n < c.lines_to_take && reader.NextLine(line); ++n) {
                ASSERT_EQ(line, lines.substr(0, lines.size() - 2));
            }
        }
        EXPECT_EQ(source.reads_started() > 0, c.some_started);
        // None left started: a new one may start, which throws out of turn.
        char room[1];
        EXPECT_NO_THROW(source.StartRead(room, 1));
    }
}

// A source that reads ahead and, from its given_up_at-th read on, throws
// from the Read that was to end a read started ahead, before that read is
// over, as a reading given up may.
class GivingUpSource final : public MemorySource {
  public:
    GivingUpSource(std::string_view bytes, int given_up_at)
        : MemorySource(bytes, SIZE_MAX, true), given_up_at_(given_up_at) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        if (++reads_ >= given_up_at_ && reads_started() > 0) {
            throw std::runtime_error("given up");
        }
        return MemorySource::Read(buffer, size);
    }

  private:
    int given_up_at_;
    int reads_ = 0;
};

// The reader that such a Read unwinds still gives the read started ahead
// up: the source must never go on writing into the buffer freed with it.
TEST(AseLineReaderSourceTest, AReadThatThrowsBeforeItIsOverIsGivenUp) {
    std::string many;
    while (many.size() < 20000) {
        many += "*SHAPE_VERTEX_KNOT 0 1 2 3\r\n";
    }
    for (const int given_up_at : {2, 3, 5}) {
        GivingUpSource source(many, given_up_at);
        EXPECT_THROW(ReadAll(source, 1024), std::runtime_error);
        EXPECT_GT(source.reads_started(), 0);
        // None left started: a new one may start, which throws out of turn.
        char room[1];
        EXPECT_NO_THROW(source.StartRead(room, 1)) << "given up at read " << given_up_at;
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
