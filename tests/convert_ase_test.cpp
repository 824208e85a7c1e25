#include "convert_ase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "output_file.hpp"
#include "sources.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

struct LineCase {
    std::string line;
    std::optional<std::string> expected;
};

class ConvertAseLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConvertAseLineTest, ConvertsShapeVerticesOnly) {
    EXPECT_EQ(ConvertAseLine(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertAseLineTest,
    ::testing::Values(
        LineCase{"\t\t*SHAPE_VERTEX_KNOT\t0\t-29.6063\t58.2677\t0.0000",
                 "vert(-29.6063,58.2677,0)"},
        LineCase{"\t\t*SHAPE_VERTEX_INTERP\t1\t12.0\t-3.5\t0.0000", "vert(12.0,-3.5,0)"},
        LineCase{"\t\t*SHAPE_VERTEX_KNOT\t2\t1.0e+002\t7\t5.0", "vert(1.0e+002,7,0)"},
        // Any ASCII case, any separators.
        LineCase{"*shape_vertex_knot 0 1 2", "vert(1,2,0)"},
        LineCase{"*Shape_Vertex_Interp 0 1 2", "vert(1,2,0)"},
        LineCase{"\xA0*SHAPE_VERTEX_INTERP\xA0 0 \t1\xA0"
                 "2",
                 "vert(1,2,0)"},
        // Whole-word matches only, and only as word 1.
        LineCase{"*SHAPE_VERTEX_KNOTS 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_INTERPX 0 1 2", std::nullopt},
        // As long as neither keyword, though it starts and ends like one.
        LineCase{"*SHAPE_VERTEX_X_INTERP 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_KNOT_KNOT 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_X_INTERP 0 1 2" + std::string(60, ' '), std::nullopt},
        LineCase{"*SHAPE_VERTEXCOUNT 4", std::nullopt},
        LineCase{"*SHAPE_VERTEX 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_KNO 0 1 2", std::nullopt},
        // First words of every size around the keywords' two, 18 and 20,
        // tested together: the sizes between and beside them never pass.
        LineCase{"*SHAPE_VERTEX_IN 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_INT 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_INTE 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_INTER 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_KNOT_ 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_KNOTKN 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_INTERPO 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEX_INTERPOL 0 1 2", std::nullopt}, LineCase{"* 0 1 2", std::nullopt},
        LineCase{"*", std::nullopt}, LineCase{" ", std::nullopt},
        LineCase{"*SHAPE_VQRTEX_KNOT 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VEQTEX_KNOT 0 1 2", std::nullopt},
        LineCase{"*SHAPE_VERTEQ_INTERP 0 1 2", std::nullopt},
        LineCase{"x *SHAPE_VERTEX_KNOT 0 1 2 3", std::nullopt},
        LineCase{"*MESH_VERTEX    0\t-12.5000\t-8.0000\t0.0000", std::nullopt},
        LineCase{"", std::nullopt},
        // Only A-Z fold: a Latin-1 capital or a control byte never matches.
        LineCase{"*SH\xC1PE_VERTEX_KNOT 0 1 2", std::nullopt},
        LineCase{"*SHAPE\x7FVERTEX_KNOT 0 1 2", std::nullopt},
        LineCase{"\n*SHAPE_VERTEX_KNOT 0 1 2", std::nullopt},
        // Long lines take the general path.
        LineCase{"\t\t*SHAPE_VERTEX_KNOT\t0\t" + std::string(60, '1') + "\t2\t3",
                 "vert(" + std::string(60, '1') + ",2,0)"},
        LineCase{"\t\t*SHAPE_VERTEX_KNOTS\t0\t" + std::string(60, '1') + "\t2\t3", std::nullopt},
        LineCase{std::string(70, ' ') + "*shape_vertex_interp 0",
                 "vert(null_result,null_result,0)"},
        // Missing words become "null_result"; coordinates are copied as text.
        LineCase{"*SHAPE_VERTEX_KNOT 0 5", "vert(5,null_result,0)"},
        LineCase{"*SHAPE_VERTEX_KNOT", "vert(null_result,null_result,0)"},
        LineCase{"*SHAPE_VERTEX_INTERP", "vert(null_result,null_result,0)"},
        // The longest short line, its bits all used, and one byte longer.
        LineCase{"*SHAPE_VERTEX_KNOT 0 " + std::string(20, '1') + " " + std::string(15, '2'),
                 "vert(" + std::string(20, '1') + "," + std::string(15, '2') + ",0)"},
        LineCase{"*SHAPE_VERTEX_KNOT 0 " + std::string(20, '1') + " " + std::string(16, '2'),
                 "vert(" + std::string(20, '1') + "," + std::string(16, '2') + ",0)"},
        LineCase{"*SHAPE_VERTEX_KNOT 0 1,5 2", "vert(1,5,2,0)"},
        LineCase{"*SHAPE_VERTEX_KNOT 0 \x01\0\xFF 1e9\x0B"s, "vert(\x01\0\xFF,1e9\x0B,0)"s}));

Lines Convert(std::string_view input, std::uint64_t* count = nullptr) {
    MemorySource source(input);
    Lines lines;
    const std::uint64_t n =
        ConvertAseSource(source, [&](std::string_view line) { lines.emplace_back(line); });
    if (count != nullptr) {
        *count = n;
    }
    return lines;
}

const Lines kTrackLines = {"vert(-29.6063,58.2677,0)", "vert(12.0,-3.5,0)",
                           "vert(1.0e+002,7,0)",       "vert(41.3386,-60.2362,0)",
                           "vert(-100.0000,0.0000,0)", "vert(100.0000,0.0000,0)"};

TEST(ConvertAseSourceTest, RunsAllShapesTogetherInFileOrder) {
    const std::string ase = testing::ReadFileBytes(testing::ExamplePath("track.ase"));
    std::uint64_t count = 0;
    EXPECT_EQ(Convert(ase, &count), kTrackLines);
    EXPECT_EQ(count, 6u);
}

// An output file gets the lines a function gets, each with CR LF after it,
// built in its buffer, also where the buffer fills and is written out.
TEST(ConvertAseSourceTest, OutputFileGetsTheLinesWithCrLf) {
    std::string input;
    for (int i = 0; i < 20000; ++i) {
        input += "\t*SHAPE_VERTEX_KNOT\t" + std::to_string(i) + "\t-1.5\t2e3\t0\r\n" +
                 "*MESH_VERTEX 0 1 2 3\n*shape_vertex_interp 1 " + std::string(60, '7') +
                 " 8\n*Shape_Vertex_Interp\n";
    }
    // Long lines whose output lines are of every length from 15 bytes on.
    for (std::size_t x = 1; x < 40; ++x) {
        input += "*SHAPE_VERTEX_KNOT" + std::string(60, ' ') + "0 " + std::string(x, '5') + " " +
                 std::string(40 - x, '6') + "\n";
    }
    std::string expected;
    for (const std::string& line : Convert(input)) {
        expected += line + "\r\n";
    }
    testing::TempDir dir;
    OutputFile out = OutputFile::Open(dir / "out.txt");
    MemorySource source(input);
    EXPECT_EQ(ConvertAseSource(source, out), 60039u);
    out.Commit();
    EXPECT_EQ(testing::ReadFileBytes(dir / "out.txt"), expected);
}

TEST(ConvertAseSourceTest, LineEndsDoNotChangeTheOutput) {
    const std::string crlf = testing::ReadFileBytes(testing::ExamplePath("track.ase"));
    std::string lf;
    for (char c : crlf) {
        if (c != '\r') {
            lf += c;
        }
    }
    EXPECT_EQ(Convert(lf), kTrackLines);

    // With CR alone the whole file is one line, whose first word is not a keyword...
    std::string cr = lf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    EXPECT_EQ(Convert(cr), Lines{});
    // ...unless the file starts with one: then exactly one line comes out.
    EXPECT_EQ(Convert("*SHAPE_VERTEX_KNOT 0 1 2\r*SHAPE_VERTEX_KNOT 1 3 4\r"),
              Lines{"vert(1,2*SHAPE_VERTEX_KNOT,0)"});
}

TEST(ConvertAseSourceTest, StopsAtCtrlZ) {
    EXPECT_EQ(
        Convert(
            "*SHAPE_VERTEX_KNOT 0 1 2\n*SHAPE_VERTEX_KNOT 1 3 4\x1A\n*SHAPE_VERTEX_KNOT 2 5 6\n"),
        (Lines{"vert(1,2,0)", "vert(3,4,0)"}));
    // Also in the part of a long line that is passed over, not kept.
    const std::string passed_over(3 << 20, 'x');
    EXPECT_EQ(Convert("*MESH_FACE " + passed_over + "\x1A\r\n*SHAPE_VERTEX_KNOT 0 1 2\n"), Lines{});
    EXPECT_EQ(
        Convert("*SHAPE_VERTEX_KNOT 0 1 2 " + passed_over + "\x1A\n*SHAPE_VERTEX_KNOT 0 3 4\n"),
        Lines{"vert(1,2,0)"});
}

TEST(ConvertAseSourceTest, NothingToConvertCountsZero) {
    std::uint64_t count = 7;
    EXPECT_EQ(Convert("", &count), Lines{});
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Convert("*3DSMAX_ASCIIEXPORT\t200\r\n*SHAPE_VERTEXCOUNT 4\r\n", &count), Lines{});
    EXPECT_EQ(count, 0u);
}

// Produces prefix, then size copies of fill, then suffix, without holding
// them: a line far longer than any read.
class LongLineSource : public ByteSource {
  public:
    LongLineSource(std::string prefix, std::size_t size, char fill, std::string suffix)
        : prefix_(std::move(prefix)), size_(size), fill_(fill), suffix_(std::move(suffix)) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        if (!prefix_.empty()) {
            return Take(prefix_, buffer, size);
        }
        if (size_ > 0) {
            const std::size_t n = std::min(size, size_);
            std::memset(buffer, fill_, n);
            size_ -= n;
            return n;
        }
        return Take(suffix_, buffer, size);
    }

  private:
    static std::size_t Take(std::string& from, char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, from.size());
        std::memcpy(buffer, from.data(), n);
        from.erase(0, n);
        return n;
    }

    std::string prefix_;
    std::size_t size_;
    char fill_;
    std::string suffix_;
};

TEST(ConvertAseSourceTest, LinesLongerThanAnyRead) {
    const std::size_t size = 24 << 20;
    LongLineSource source("\t*SHAPE_VERTEX_INTERP\t0\t", size, '9',
                          "\r\r\t-1\t0\r\n*SHAPE_VERTEX_KNOT 1 2 3");
    Lines lines;
    EXPECT_EQ(ConvertAseSource(source, [&](std::string_view line) { lines.emplace_back(line); }),
              2u);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "vert(" + std::string(size, '9') + ",-1,0)");
    EXPECT_EQ(lines[1], "vert(2,3,0)");
}

// A long line is condensed as it is read, more than once, and what was
// condensed and what came after it join up as the line had them.
TEST(ConvertAseSourceTest, LongCoordinatesSurviveCondensing) {
    const std::string x(600 << 10, '1');
    const std::string rest(600 << 10, 'z');
    // Compared whole: a failure would print megabytes.
    EXPECT_TRUE(Convert("*SHAPE_VERTEX_KNOT 0 " + x + " 2 " + rest + "\n") ==
                Lines{"vert(" + x + ",2,0)"});
    EXPECT_TRUE(Convert("*SHAPE_VERTEX_KNOT " + rest + "\t \t" + x + x + " " + x + "\t" + rest +
                        "\n") == Lines{"vert(" + x + x + "," + x + ",0)"});
}

// Lines of every length across the longest that the reader's separator bits
// cover, with their last word or separator at every place there: words are
// found from those bits on one side and byte by byte on the other.
TEST(ConvertAseSourceTest, WordsEndingAtEveryPlaceAroundTheShortLineLength) {
    const std::string head = "\t*SHAPE_VERTEX_INTERP 7 ";
    std::string input;
    Lines expected;
    for (std::size_t size = 30; size <= 80; ++size) {
        const std::string x(size - head.size() - 2, '1');
        const LineCase cases[] = {
            {head + x + " 5", "vert(" + x + ",5,0)"},
            {head + x + "\t\xA0", "vert(" + x + ",null_result,0)"},
            {"*shape_vertex_knot" + std::string(size - 18, ' '), "vert(null_result,null_result,0)"},
            {"\t*SHAPE_VERTEX_INTERQ 7 " + x + " 5", std::nullopt}};
        for (const LineCase& c : cases) {
            EXPECT_EQ(ConvertAseLine(c.line), c.expected) << c.line;
            input += c.line + "\r\n";
            if (c.expected) {
                expected.push_back(*c.expected);
            }
        }
    }
    EXPECT_EQ(Convert(input), expected);
}

AseLineReader::Condensed Condense(std::string& prefix) {
    const AseLineReader::Condensed condensed = CondenseForConversion(prefix.data(), prefix.size());
    prefix.resize(condensed.size);
    return condensed;
}

TEST(CondenseForConversionTest, KeepsWordOneAndAVertexLinesCoordinates) {
    const struct {
        std::string prefix;
        std::string kept;
        bool settled;
    } cases[] = {
        {"", "", false},
        {" \t\xA0 \t", "", false},
        {"\t*MESH_VERTEX", "*MESH_VERTEX", false},  // may go on as any word
        {"*MESH_VERTEX ", "", true},
        {std::string(21, 'x'), "", true},  // longer than any keyword
        {"*SHAPE_VERTEX_INTERP", "*SHAPE_VERTEX_INTERP", false},
        {"*SHAPE_VERTEX_KNOT \t\xA0", "*SHAPE_VERTEX_KNOT ", false},
        {"*SHAPE_VERTEX_KNOT 0123456", "*SHAPE_VERTEX_KNOT 0", false},
        {"*SHAPE_VERTEX_KNOT\t\t12345\t\t-1.5e+002", "*SHAPE_VERTEX_KNOT 1 -1.5e+002", false},
        {"*SHAPE_VERTEX_KNOT 0 1 2", "*SHAPE_VERTEX_KNOT 0 1 2", false},  // y may go on
        {"*shape_vertex_interp\xA0 77 1  2\t3 4", "*shape_vertex_interp 7 1 2", true}};
    for (const auto& c : cases) {
        std::string prefix = c.prefix;
        const AseLineReader::Condensed condensed = Condense(prefix);
        EXPECT_EQ(prefix, c.kept) << c.prefix;
        EXPECT_EQ(condensed.settled, c.settled) << c.prefix;
    }
}

// A line converts from its condensed first bytes and the rest as it does
// whole; a settled prefix, whose rest is never read, converts alone as the
// whole line does.
TEST(CondenseForConversionTest, CondensedPrefixesConvertAsTheirLines) {
    const std::string lines[] = {
        "\t\t*SHAPE_VERTEX_KNOT\t0\t-29.6063\t58.2677\t0.0000 and more words",
        "*shape_vertex_interp 1 12.0 -3.5" + std::string(200, ' ') + "5.0",
        "*SHAPE_VERTEX_KNOT 0 5",
        "*SHAPE_VERTEX_KNOT",
        "*SHAPE_VERTEX_KNOTS 0 1 2",
        "*SHAPE_VERTEX_KNOT \xA0\t 123 \t" + std::string(100, '4') + "\t\t5 6",
        "*MESH_VERTEX    0\t-12.5000\t-8.0000\t0.0000",
        std::string(30, '*') + " 1 2 3",
        "x *SHAPE_VERTEX_KNOT 0 1 2 3"};
    for (const std::string& line : lines) {
        for (std::size_t size = 0; size <= line.size(); ++size) {
            std::string condensed = line.substr(0, size);
            const bool settled = Condense(condensed).settled;
            const std::string rest = settled ? "" : line.substr(size);
            EXPECT_EQ(ConvertAseLine(condensed + rest), ConvertAseLine(line))
                << line << " at " << size;
        }
    }
}

TEST(ConvertAseSourceTest, ReadErrorKeepsWhatTheSinkGot) {
    testing::FailingSource source("*SHAPE_VERTEX_KNOT 0 1 2\n*SHAPE_VERTEX_KNOT 1 3 4\n");
    Lines lines;
    EXPECT_TRUE(testing::ThrowsFileError(
        [&] { ConvertAseSource(source, [&](std::string_view line) { lines.emplace_back(line); }); },
        testing::kDiskReadError, "I/O error " + std::to_string(testing::kDiskReadError)));
    EXPECT_EQ(lines, (Lines{"vert(1,2,0)", "vert(3,4,0)"}));

    // An output file keeps them too: they are built in its buffer.
    testing::FailingSource again("*SHAPE_VERTEX_KNOT 0 1 2\n*SHAPE_VERTEX_KNOT 1 3 4\n");
    testing::TempDir dir;
    OutputFile out = OutputFile::Open(dir / "out.txt");
    EXPECT_TRUE(testing::ThrowsFileError([&] { ConvertAseSource(again, out); },
                                         testing::kDiskReadError,
                                         "I/O error " + std::to_string(testing::kDiskReadError)));
    out.Commit();
    EXPECT_EQ(testing::ReadFileBytes(dir / "out.txt"), "vert(1,2,0)\r\nvert(3,4,0)\r\n");
}

}  // namespace
}  // namespace ase2heat
