#include "vertex_line_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reading_ahead.hpp"
#include "string_output.hpp"

namespace ase2heat {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// Runs of whole lines with what the scan must turn away, take, or stop at,
// each set down at every offset from a block's start (so that lines, runs
// of separators and CR LFs cross blocks at every byte) and again after 4 KiB
// of other lines (so they cross batches too): what the scan converts, and
// the line reader's conversion of the rest from where it stops, are the
// conversion in turn of the whole run; it stops where it must and no later.
TEST(VertexLineScanTest, ConvertsUpToWhereTheLineReaderMustGoOn) {
    const struct {
        const char* what;
        std::string lines;
        bool stops;  // at a line of its own, or not at all
    } kRuns[] = {
        {"vertex lines and others",
         "*SHAPE_VERTEX_KNOT 0 1 2 0\n\t\t*shape_vertex_interp\t1\t-3.5\t4\t0\r\n*MESH_FACE 1\n"
         "*SHAPEOBJECT {\n*Shape_Vertex_Knot 2 5\n*SHAPE_VERTEX_KNOT\n}\n",
         false},
        {"separators of every kind, lines of none",
         "\xA0\t *SHAPE_VERTEX_KNOT\xA0 0\xA0 7 8 9\n   \t\n\n\r\n\t\xA0\r\n*S\n*s\n", false},
        {"a word glued to the star", "x*SHAPE_VERTEX_KNOT 0 1 2\n*SHAPE_VERTEX_KNOTS 0 1 2\n",
         false},
        {"NUL", std::string("*SHAPE_VERTEX_KNOT 0 1\0x 2\0 0\n", 31), false},
        {"a stray CR in a vertex line", "*SHAPE_VERTEX_KNOT 0 1\r 2\n*SHAPE_VERTEX_KNOT 0 3 4\n",
         true},
        {"a stray CR before a line's word", "\t\r*SHAPE_VERTEX_KNOT 0 1 2\n", true},
        {"a stray CR in another line", "*MESH\r_FACE\n*SHAPE_VERTEX_KNOT 0 1 2\n", true},
        {"CR CR LF", "*SHAPE_VERTEX_KNOT 0 1 2\r\r\n", true},
        {"a Ctrl-Z in a vertex line", "*SHAPE_VERTEX_KNOT 0 1 \x1A 2\n*SHAPE_VERTEX_KNOT 0 3 4\n",
         true},
        {"a Ctrl-Z in another line", "*MESH_FACE \x1A\n*SHAPE_VERTEX_KNOT 0 3 4\n", true},
        {"a long vertex line",
         "*SHAPE_VERTEX_KNOT 0 " + std::string(300, '1') + " 2 3\n*SHAPE_VERTEX_KNOT 0 3 4\n",
         true},
        {"a long line of another word", "*MESH_FACE " + std::string(300, 'f') + "\n", false},
        {"a long line of separators", std::string(200, '\t') + "*SHAPE_VERTEX_KNOT 0 1 2\n", false},
    };
    std::string filler;
    for (int i = 0; filler.size() < 4200; ++i) {
        filler += i % 3 == 0 ? "\t*SHAPE_VERTEX_KNOT\t" + std::to_string(i) + "\t1.5\t2.5\t0\r\n"
                             : "\t*MESH_VERTEX\t" + std::to_string(i) + "\t1\t2\t3\r\n";
    }
    for (const auto& r : kRuns) {
        for (const std::string& before : {std::string(), filler}) {
            for (std::size_t offset = 0; offset < 2 * kBlockBytes; ++offset) {
                const std::string lead = before + std::string(offset, ' ') + "\n";
                const std::string run = lead + r.lines;
                std::string memory = run + std::string(vertex_line_scan::kReadableAfterRun, '\0');
                testing::StringOutput out;
                std::uint64_t count = 0;
                const char* stop = nullptr;
                {
                    line_conversion::BufferOutput lines(out);
                    stop = vertex_line_scan::ConvertRun(memory.data(), memory.data() + run.size(),
                                                        lines, count);
                }
                const std::size_t scanned =
                    stop == nullptr ? run.size() : static_cast<std::size_t>(stop - memory.data());
                const std::vector<std::string> rest = testing::ConvertedInTurn(run.substr(scanned));
                EXPECT_EQ(out.text + Joined(rest), Joined(testing::ConvertedInTurn(run)))
                    << r.what << ", at " << offset << ", after " << before.size();
                EXPECT_EQ(count, testing::ConvertedInTurn(run.substr(0, scanned)).size()) << r.what;
                // It stops in the run's own lines, never before them.
                EXPECT_EQ(stop != nullptr, r.stops) << r.what << ", at " << offset;
                EXPECT_GE(scanned, lead.size()) << r.what << ", at " << offset;
                // The rest starts a line or a line's first word.
                EXPECT_TRUE(scanned == run.size() || memory[scanned - 1] == '\n' ||
                            memory[scanned] == '*')
                    << r.what;
            }
        }
    }
}

}  // namespace
}  // namespace ase2heat
