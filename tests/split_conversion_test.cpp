#include "split_conversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "file_error.hpp"
#include "reading_ahead.hpp"
#include "sources.hpp"
#include "string_output.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using Lines = std::vector<std::string>;

struct Converted {
    Lines lines;
    std::uint64_t count = 0;
};

Converted InPieces(OffsetReads& input, SplitSettings settings) {
    Converted out;
    out.count = ConvertInPieces(
        input, [&](std::string_view line) { out.lines.emplace_back(line); }, settings);
    return out;
}

// Texts whose lines cross piece boundaries in every way a few-byte piece
// makes: CR LF split between pieces, stray CRs, a Ctrl-Z, NUL, lines far
// longer than a piece, vertex lines whose coordinates overflow a chunk.
const struct {
    const char* what;
    std::string text;
} kTexts[] = {
    {"CR LF lines",
     "*SHAPE_VERTEX_KNOT 0 1 2 0\r\n\t*SHAPE_VERTEX_INTERP\t1\t-3.5\t4\t0\r\n"
     "*MESH_VERTEX 0 1 2 3\r\n*shape_vertex_knot 2 5 6 0\r\n"},
    {"no final LF", "*SHAPE_VERTEX_KNOT 0 1 2 0\n*SHAPE_VERTEX_KNOT 1 3 4 0"},
    {"stray CRs", "*SHAPE_VER\rTEX_KNOT 0 1 2 0\r\r\n\r*SHAPE_VERTEX_KNOT 1 3\r 4\n\r\r\r\n"},
    {"only LFs", "\n\n\n*SHAPE_VERTEX_KNOT 0 1 2\n\n\n*SHAPE_VERTEX_KNOT\n\n"},
    {"Ctrl-Z mid-line",
     "*SHAPE_VERTEX_KNOT 0 1 2 0\n*SHAPE_VERTEX_KNOT 1 3 4\x1A 0\n"
     "*SHAPE_VERTEX_KNOT 2 5 6 0\n*SHAPE_VERTEX_KNOT 3 7 8 0\n"},
    {"Ctrl-Z after LF", "*SHAPE_VERTEX_KNOT 0 1 2 0\r\n\x1A*SHAPE_VERTEX_KNOT 1 3 4 0\r\n"},
    {"CR then Ctrl-Z", "*SHAPE_VERTEX_KNOT 0 1 2\r\x1A\r\n*SHAPE_VERTEX_KNOT 1 3 4 0\r\n"},
    {"NUL", std::string("*SHAPE_VERTEX_KNOT 0 1\0x 2\0 0\n*SHAPE_VERTEX_KNOT\0 1 3 4\n", 52)},
    {"long lines", "*MESH_FACE " + std::string(5000, 'f') + "\n*SHAPE_VERTEX_KNOT 0 " +
                       std::string(3000, '7') + " " + std::string(9000, '8') + " 0\r\n" +
                       "*SHAPE_VERTEX_KNOT" + std::string(7000, '\t') + "1 2 3 4\n" +
                       std::string(6000, ' ') + "\n*SHAPE_VERTEX_INTERP 9 10 11 12\n"},
    {"long line, Ctrl-Z far in", "*SHAPE_VERTEX_KNOT 0 1 2 0\n*MESH " + std::string(4000, 'm') +
                                     "\x1A" + std::string(4000, 'm') +
                                     "\n*SHAPE_VERTEX_KNOT 1 3 4 0\n"},
};

// Every piece size from a byte up, on a few workers, against the
// conversion in turn: the same lines, in order, and their count; to a
// function and to an output buffer.
TEST(SplitConversionTest, GivesTheLinesOfTheConversionInTurnAtEveryBoundary) {
    for (const auto& t : kTexts) {
        const Lines expected = testing::ConvertedInTurn(t.text);
        std::string expected_text;
        for (const std::string& line : expected) {
            expected_text += line + "\r\n";
        }
        for (const std::size_t piece :
             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 31, 64, 65}) {
            // Long texts in pieces of a few bytes would take seconds.
            if (t.text.size() > 1000 && piece < 9) {
                continue;
            }
            for (const unsigned workers : {1u, 3u}) {
                // A worker never given up hangs. Watched case by case: the
                // whole table takes seconds on a busy machine under wine.
                const testing::Watchdog watchdog;
                MemoryAtOffsets input(t.text, workers);
                const SplitSettings settings{piece, piece % 3 + 1, workers};
                const Converted out = InPieces(input, settings);
                EXPECT_EQ(out.lines, expected)
                    << t.what << ", pieces of " << piece << ", " << workers << " workers";
                EXPECT_EQ(out.count, expected.size()) << t.what << ", pieces of " << piece;
                testing::StringOutput buffer;
                EXPECT_EQ(ConvertInPieces(input, buffer, settings), expected.size());
                EXPECT_EQ(buffer.text, expected_text) << t.what << ", pieces of " << piece;
                EXPECT_EQ(input.threads_running(), 0);
            }
        }
    }
}

// Megabytes in pieces as the program sizes them, where workers wait for
// their chunks to be written out and slots to be released; and stretches
// of vertex lines between stretches of others, where each worker goes from
// the scan to the line reader and back.
TEST(SplitConversionTest, ManyPiecesInFlight) {
    const testing::Watchdog watchdog;
    std::string stretches;
    for (int i = 0; stretches.size() < (std::size_t{3} << 20); ++i) {
        const std::string n = std::to_string(i);
        stretches += i / 3000 % 2 == 0
                         ? "\t\t*SHAPE_VERTEX_KNOT\t" + n + "\t-" + n + ".25\t" + n + ".5\t0\r\n"
                         : "\t*MESH_FACE " + n + ":\tA: 1 B: 2 C: 3 AB: 1 BC: 1 CA: 0\r\n";
    }
    for (const std::string& text : {testing::ManyBuffersOfAse(), stretches}) {
        const Lines expected = testing::ConvertedInTurn(text);
        for (const SplitSettings settings :
             {SplitSettings{64 << 10, 64 << 10, 4}, SplitSettings{4096, 1000, 8},
              SplitSettings{1 << 20, 1 << 20, 2}}) {
            MemoryAtOffsets input(text, settings.workers);
            EXPECT_EQ(InPieces(input, settings).lines, expected) << settings.piece_bytes;
        }
    }
}

// A file that shrinks or grows while it is read: converted as it was read
// (here, as it is by then, whole), never past its bytes.
TEST(SplitConversionTest, FileChangingLengthIsConvertedAsRead) {
    const testing::Watchdog watchdog;
    const std::string text = testing::ManyBuffersOfAse().substr(0, 300000);
    const Lines expected = testing::ConvertedInTurn(text);
    for (const std::uint64_t size_at_opening :
         {std::uint64_t{text.size()} * 3, std::uint64_t{text.size()} / 3, std::uint64_t{1},
          std::uint64_t{0}}) {
        MemoryAtOffsets input(text, 3, size_at_opening);
        EXPECT_EQ(InPieces(input, {4096, 4096, 3}).lines, expected) << size_at_opening;
    }
}

// A file cut short while its pieces are read: a piece read before the cut
// still has its bytes, the pieces read after it from the cut on have none.
// Here the pieces from later_read on were read before the cut, those from
// cut up to later_read after it.
class CutWhileRead final : public MemoryAtOffsets {
  public:
    CutWhileRead(std::string_view bytes, std::uint64_t cut, std::uint64_t later_read)
        : MemoryAtOffsets(bytes, 4), cut_(cut), later_read_(later_read) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (offset >= later_read_) {
            return MemoryAtOffsets::ReadAt(offset, buffer, size);
        }
        if (offset >= cut_) {
            return 0;
        }
        return MemoryAtOffsets::ReadAt(
            offset, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, cut_ - offset)));
    }

  private:
    std::uint64_t cut_;
    std::uint64_t later_read_;
};

// Its lines are those of its start, as one reader reading it in turn would
// give them up to where it was cut: none of a piece after the cut, whose
// lines would follow a gap.
TEST(SplitConversionTest, FileCutWhileReadGivesNoLinesAfterTheCut) {
    const testing::Watchdog watchdog;
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "*SHAPE_VERTEX_KNOT " + std::to_string(i) + " " + std::to_string(i) + " 0 0\n";
    }
    const std::size_t piece = 8192;
    for (const std::uint64_t cut : {std::uint64_t{0}, std::uint64_t{100000},
                                    std::uint64_t{piece * 12}, std::uint64_t{piece * 12 - 1}}) {
        CutWhileRead input(text, cut, cut + 5 * piece + 17);
        const Converted out = InPieces(input, {piece, 4096, 4});
        const Lines cut_text = testing::ConvertedInTurn(text.substr(0, cut));
        EXPECT_LE(out.lines.size(), cut_text.size()) << cut;
        EXPECT_TRUE(std::equal(out.lines.begin(), out.lines.end(), cut_text.begin())) << cut;
        EXPECT_EQ(out.count, out.lines.size()) << cut;
        EXPECT_EQ(input.threads_running(), 0);
    }
}

// Reads that take in one byte fail, on whichever thread: the lines of the
// pieces before it reach the sink, none after it, then the read's error.
class FailingAtOffsets final : public MemoryAtOffsets {
  public:
    FailingAtOffsets(std::string_view bytes, std::uint64_t fails_at)
        : MemoryAtOffsets(bytes, 4), fails_at_(fails_at) {}
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (offset <= fails_at_ && fails_at_ - offset < size) {
            throw FileError(testing::kDiskReadError);
        }
        return MemoryAtOffsets::ReadAt(offset, buffer, size);
    }

  private:
    std::uint64_t fails_at_;
};

TEST(SplitConversionTest, ReadErrorComesAfterTheLinesBeforeIt) {
    const testing::Watchdog watchdog;
    std::string text;
    Lines all;
    std::vector<std::uint64_t> line_ends;  // where each line's LF stands
    for (int i = 0; i < 20000; ++i) {
        text += "*SHAPE_VERTEX_KNOT " + std::to_string(i) + " " + std::to_string(i) + " 0 0\r\n";
        all.push_back("vert(" + std::to_string(i) + ",0,0)");
        line_ends.push_back(text.size() - 1);
    }
    const std::size_t piece = 8192;
    for (const std::uint64_t fails_at :
         {std::uint64_t{0}, std::uint64_t{150000}, std::uint64_t{text.size() - 1}}) {
        FailingAtOffsets input(text, fails_at);
        Lines lines;
        EXPECT_TRUE(testing::ThrowsFileError(
            [&] {
                ConvertInPieces(input, [&](std::string_view line) { lines.emplace_back(line); },
                                {piece, 4096, 4});
            },
            testing::kDiskReadError, FileError::FileErrorMessage(testing::kDiskReadError)))
            << fails_at;
        // Every line of the pieces before the failing one (the piece before
        // reads a little past its end, for where its last line ends), and
        // none from the failing read on.
        const std::uint64_t whole_pieces_end =
            fails_at < 300 ? 0 : (fails_at - 300) / piece * piece;
        const auto ending_before = [&](std::uint64_t offset) {
            return static_cast<std::size_t>(
                std::lower_bound(line_ends.begin(), line_ends.end(), offset) - line_ends.begin());
        };
        EXPECT_GE(lines.size(), ending_before(whole_pieces_end)) << fails_at;
        EXPECT_LE(lines.size(), ending_before(fails_at)) << fails_at;
        EXPECT_TRUE(std::equal(lines.begin(), lines.end(), all.begin())) << fails_at;
        EXPECT_EQ(input.threads_running(), 0);
    }
}

// A sink that fails (an output that cannot be written) ends the
// conversion with its error, and every worker with it.
TEST(SplitConversionTest, SinkErrorEndsTheWorkers) {
    const testing::Watchdog watchdog;
    const std::string text = testing::ManyBuffersOfAse();
    MemoryAtOffsets input(text, 4);
    std::size_t taken = 0;
    EXPECT_THROW(ConvertInPieces(input,
                                 [&](std::string_view) {
                                     if (++taken == 5000) {
                                         throw std::runtime_error("output failed");
                                     }
                                 },
                                 {4096, 4096, 4}),
                 std::runtime_error);
    EXPECT_EQ(taken, 5000u);
    EXPECT_EQ(input.threads_running(), 0);
}

// Where no thread can be started, the input is converted on the caller's.
class NoThreads final : public MemoryAtOffsets {
  public:
    using MemoryAtOffsets::MemoryAtOffsets;
    std::thread StartThread(std::function<void()>) override {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
};

TEST(SplitConversionTest, NoThreadToStart) {
    const std::string text = testing::ManyBuffersOfAse();
    NoThreads input(text, 4);
    EXPECT_EQ(InPieces(input, {4096, 4096, 4}).lines, testing::ConvertedInTurn(text));
}

// Split only where it pays: several processors and a file of some size.
TEST(SplitConversionTest, PlannedForLargeInputsOnSeveralProcessors) {
    EXPECT_FALSE(PlanSplit(std::uint64_t{1} << 30, 1));
    EXPECT_FALSE(PlanSplit(4096, 8));
    for (const unsigned processors : {2u, 4u, 15u, 64u, 1024u}) {
        const std::optional<SplitSettings> split = PlanSplit(std::uint64_t{1} << 30, processors);
        ASSERT_TRUE(split) << processors;
        EXPECT_LE(split->workers, processors);
        EXPECT_GE(split->workers, 2u);
        // A piece and two pieces of output per worker, in a few MiB.
        EXPECT_LE(3 * split->piece_bytes * split->workers, std::size_t{12} << 20) << processors;
    }
}

}  // namespace
}  // namespace ase2heat
