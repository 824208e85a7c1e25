// ase2heat-cli's --list-shapes and --shape, run as a real process.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli_run.hpp"
#include "scene_lines.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

const std::string kScene = testing::ExamplePath("scene.ase");

using testing::kInnerWall;
using testing::kPitLane;
using testing::kRacingLine;

TEST(CliShapesTest, ListsTheShapesOfAScene) {
    const CliResult r = RunCli({"--list-shapes", kScene});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Racing line\t\t1\t4\t\nInnerWall\t/Walls\t1\t4\t0\nPit lane\t\t1\t3\t\n");
    EXPECT_EQ(r.err, "");
    // With several inputs, each row says its input first, as grep does.
    const CliResult two = RunCli({"--list-shapes", kScene, "-", testing::ExamplePath("track.ase")},
                                 {.stdin_bytes = "*SHAPEOBJECT {\n*NODE_NAME \"a\tb\"\n}\n"});
    EXPECT_EQ(two.exit_code, 0);
    EXPECT_EQ(two.out, kScene + "\tRacing line\t\t1\t4\t\n" + kScene +
                           "\tInnerWall\t/Walls\t1\t4\t0\n" + kScene +
                           "\tPit lane\t\t1\t3\t\nstandard input\ta\\tb\t\t0\t0\t\n" +
                           testing::ExamplePath("track.ase") + "\tLine01\t\t1\t4\t0\n" +
                           testing::ExamplePath("track.ase") + "\tLine02\t\t1\t2\t\n");
    // A file with no shape objects lists nothing.
    const CliResult none = RunCli({"--list-shapes"}, {.stdin_bytes = "*SHAPE_VERTEX_KNOT 0 1 2\n"});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(none.out, "");
}

TEST(CliShapesTest, ConvertsOnlyTheShapesNamed) {
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string count;
    } cases[] = {
        {{"--shape", "InnerWall"}, kInnerWall, "4"},
        {{"--shape=Walls"}, kInnerWall, "4"},
        {{"--shape", "Pit lane", "--shape", "Racing line"}, kRacingLine + kPitLane, "7"},
        {{"--shape", "Walls", "--shape", "InnerWall"}, kInnerWall, "4"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(kScene);
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "Vertex count : " + c.count + "\n");
    }
    // Standard input and several inputs, as a whole conversion reads them.
    const std::string scene = testing::ReadFileBytes(kScene);
    const CliResult r = RunCli({"-q", "--shape", "Pit lane", kScene, "-"}, {.stdin_bytes = scene});
    EXPECT_EQ(r.out, kPitLane + kPitLane);
    EXPECT_EQ(r.err, "");
    // A shape with no name line has the empty name, as it is listed.
    const CliResult nameless =
        RunCli({"--shape", ""}, {.stdin_bytes = "*SHAPEOBJECT {\n*SHAPE_VERTEX_KNOT 0 1 2 0\n}\n"});
    EXPECT_EQ(nameless.exit_code, 0) << nameless.err;
    EXPECT_EQ(nameless.out, "vert(1,2,0)\r\n");
}

// Patterns choose by name or group, case ignored, together with --shape
// in file order; --shape stays exact.
TEST(CliShapesTest, ConvertsTheShapesAPatternMatches) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--shape-glob", "inner*"}, kInnerWall},
        {{"--shape-glob=WALL?"}, kInnerWall},
        {{"--shape-glob", "*line"}, kRacingLine},
        {{"--shape-glob", "*[ ]*"}, kRacingLine + kPitLane},
        {{"--shape-glob", "P*", "--shape", "Racing line"}, kRacingLine + kPitLane},
        {{"--shape-glob", "*", "--shape", "InnerWall"}, kRacingLine + kInnerWall + kPitLane},
        {{"--shape-glob", "[!r]*"}, kInnerWall + kPitLane},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-q", kScene});
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 0) << c.args[1] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
    }
    // A name holding pattern bytes: --shape takes it as it is, a pattern
    // by [*]; neither chooses a shape whose name only looks like it.
    const std::string stars =
        "*SHAPEOBJECT {\n*NODE_NAME \"a*\"\n*SHAPE_VERTEX_KNOT 0 1 1 0\n}\n"
        "*SHAPEOBJECT {\n*NODE_NAME \"ab\"\n*SHAPE_VERTEX_KNOT 0 2 2 0\n}\n";
    EXPECT_EQ(RunCli({"-q", "--shape", "a*"}, {.stdin_bytes = stars}).out, "vert(1,1,0)\r\n");
    EXPECT_EQ(RunCli({"-q", "--shape-glob", "a[*]"}, {.stdin_bytes = stars}).out,
              "vert(1,1,0)\r\n");
    EXPECT_EQ(RunCli({"-q", "--shape-glob", "A*"}, {.stdin_bytes = stars}).out,
              "vert(1,1,0)\r\nvert(2,2,0)\r\n");
    EXPECT_EQ(RunCli({"-q", "--shape", "A*"}, {.stdin_bytes = stars}).exit_code, 1);
    // A name longer than what is kept of it, matched to its last quote: on
    // a line the reader holds whole, and on one longer than it holds. (The
    // file is written in pieces: a process the tests start counts the
    // memory of this one as it was when started.)
    testing::TempDir dir;
    for (const std::size_t size : {std::size_t{200000}, std::size_t{8} << 20}) {
        const std::string long_scene = dir / "long.ase";
        {
            std::ofstream out(long_scene, std::ios::binary);
            out << "*SHAPEOBJECT {\n*NODE_NAME \"";
            const std::string piece(size / 8, 'n');
            for (int i = 0; i < 8; ++i) {
                out << piece;
            }
            out << "x\" \"q\"z\n*SHAPE_VERTEX_KNOT 0 3 3 0\n}\n";
        }
        const struct {
            std::string pattern;
            bool chosen;
        } long_cases[] = {{"n*q", true},  {"n*x\" \"q", true}, {"n*x", false},
                          {"n*z", false}, {"*", true},         {"N?*Q", true}};
        for (const auto& c : long_cases) {
            const CliResult r = RunCli({"-q", "--shape-glob", c.pattern, long_scene});
            EXPECT_EQ(r.exit_code, c.chosen ? 0 : 1) << c.pattern << " " << size;
            EXPECT_EQ(r.out, c.chosen ? "vert(3,3,0)\r\n" : "") << c.pattern << " " << size;
        }
    }
    // A group's long name is matched whole.
    const CliResult group =
        RunCli({"-q", "--shape-glob", "*G"},
               {.stdin_bytes = "*GROUP \"" + std::string(200000, 'g') +
                               "\" {\n*SHAPEOBJECT {\n*SHAPE_VERTEX_KNOT 0 4 4 0\n}\n}\n"});
    EXPECT_EQ(group.out, "vert(4,4,0)\r\n") << group.err;
    // A pattern that matches nothing is the error a name is, naming it.
    const CliResult none = RunCli({"--shape-glob", "Fence*", "--shape", "Pit lane", kScene});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "ase2heat-cli: " + kScene +
                            ": No shape or group name matches the pattern \"Fence*\". Its "
                            "shapes are named \"Racing line\", \"InnerWall\", \"Pit lane\".\n");
}

// A name that matches nothing writes nothing: not to standard output, and
// -o's old file stays as it was.
TEST(CliShapesTest, ANameMatchingNothingWritesNothing) {
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    testing::WriteFileBytes(out, "old");
    const std::string said =
        "ase2heat-cli: " + kScene +
        ": No shape or group is named \"Wall\". Its shapes are named \"Racing line\", "
        "\"InnerWall\", \"Pit lane\".\n";
    for (const bool to_file : {false, true}) {
        std::vector<std::string> args = {"--shape", "InnerWall", "--shape", "Wall", kScene};
        if (to_file) {
            args.insert(args.end(), {"-o", out, "--svg", dir / "shape.svg"});
        }
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, said);
    }
    EXPECT_EQ(testing::ReadFileBytes(out), "old");
    EXPECT_FALSE(std::filesystem::exists(dir / "shape.svg"));
    const CliResult empty = RunCli({"--shape", "x"}, {.stdin_bytes = "*SHAPE_VERTEX_KNOT 0 1 2\n"});
    EXPECT_EQ(empty.err,
              "ase2heat-cli: standard input: No shape or group is named \"x\". The input has no "
              "shape objects.\n");
}

TEST(CliShapesTest, TheChosenShapesArePictured) {
    testing::TempDir dir;
    const CliResult r = RunCli(
        {"-q", "--shape", "Pit lane", "-o", dir / "lines.txt", "--svg", dir / "pit.svg", kScene});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testing::ReadFileBytes(dir / "lines.txt"), kPitLane);
    // The picture of the chosen shape alone, as of a file of its lines
    // (lines of no shape object: a choice draws in one colour).
    const CliResult alone = RunCli({"-q", "--svg", dir / "alone.svg", "-"},
                                   {.stdin_bytes = "*SHAPE_VERTEX_KNOT 0 -40.0000 -20.0000 0\n"
                                                   "*SHAPE_VERTEX_KNOT 1 -5.0000 -25.0000 0\n"
                                                   "*SHAPE_VERTEX_KNOT 2 35.0000 -22.5000 0\n"});
    EXPECT_EQ(alone.exit_code, 0);
    EXPECT_EQ(testing::ReadFileBytes(dir / "pit.svg"), testing::ReadFileBytes(dir / "alone.svg"));
}

// The picture draws each shape apart: in its colour, in an element titled
// with its name, a group's inside one titled with the group's, the steps
// between them dashed; names that are not text are still valid XML.
TEST(CliShapesTest, ThePictureDrawsEachShapeApart) {
    testing::TempDir dir;
    const std::string ase = dir / "names.ase";
    testing::WriteFileBytes(
        ase,
        "*GROUP \"Fen<ces>\" {\n*SHAPEOBJECT {\n*NODE_NAME \"A&B\x01\xe9\xff\"\n"
        "*SHAPE_VERTEX_KNOT 0 0 0 0\n*SHAPE_VERTEX_KNOT 1 100 0 0\n}\n}\n"
        "*SHAPEOBJECT {\n*NODE_NAME \"]]>\xc3\xa9\xef\xbf\xbe'\"\n"
        "*SHAPE_VERTEX_KNOT 0 0 100 0\n*SHAPE_VERTEX_KNOT 1 100 100 0\n}\n");
    const std::string svg = dir / "names.svg";
    const CliResult r = RunCli({"-q", "-o", dir / "lines.txt", "--svg", svg, ase});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string picture = testing::ReadFileBytes(svg);
    const std::string group = "<g class=\"group\"><title>Fen&lt;ces&gt;</title>\n";
    const std::string first = "<g class=\"shape\">\n<polygon class=\"arrow s0\"";
    const std::string first_title = "<title>A&amp;B\\x01\xc3\xa9\xc3\xbf</title>\n</g>\n</g>\n";
    const std::string jump = "<path class=\"jump\" d=\"M";
    const std::string second = "<g class=\"shape\">\n<polygon class=\"arrow s1\"";
    const std::string second_title =
        "<title>]]&gt;\xc3\xa9\xc3\xaf\xc2\xbf\xc2\xbe&apos;</title>\n</g>\n";
    std::size_t at = 0;
    for (const std::string& part : {group, first, first_title, jump, second, second_title}) {
        const std::size_t found = picture.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << picture;
        at = found + part.size();
    }
    EXPECT_NE(picture.find(".path.s0{stroke:#0072b2}"), std::string::npos);
    EXPECT_NE(picture.find(".jump{fill:none;stroke:#a0a0a0;stroke-width:1;stroke-dasharray:4}"),
              std::string::npos);
    // An XML reader takes it.
    EXPECT_EQ(std::system(("rsvg-convert " + svg + " -o " + (dir / "names.png")).c_str()), 0);
}

TEST(CliShapesTest, UsageErrors) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--shape"}, "option --shape needs a name"},
        {{"--shape-glob"}, "option --shape-glob needs a pattern"},
        {{"--list-shapes", "--shape-glob", "x"}, "--list-shapes lists every shape (--shape-glob)"},
        {{"--list-shapes", "--shape", "x"}, "--list-shapes lists every shape (--shape)"},
        {{"--list-shapes", "--svg", "a.svg"}, "--list-shapes draws no picture (--svg)"},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "ase2heat-cli: " + c.says + " (try 'ase2heat-cli --help')\n");
    }
}

// Whatever the structure holds, listing and choosing stay in the same
// small memory: a reader's buffers and a few more.
TEST(CliShapesTest, HostileStructureNeedsLittleMemory) {
    testing::TempDir dir;
    const auto write = [&dir](const std::string& name, const auto& fill) {
        std::ofstream out(dir / name, std::ios::binary);
        fill(out);
        return dir / name;
    };
    const std::string million_shapes = write("shapes.ase", [](std::ofstream& out) {
        for (int i = 0; i < 1000000; ++i) {
            out << "*SHAPEOBJECT {\n*NODE_NAME \"s" << i
                << "\"\n*SHAPE_LINE 0 {\n*SHAPE_CLOSED\n*SHAPE_VERTEX_KNOT 0 1 2 0\n}\n}\n";
        }
    });
    const std::string deep_groups = write("groups.ase", [](std::ofstream& out) {
        for (int i = 0; i < 1000000; ++i) {
            out << "*GROUP \"g\" {\n";
        }
        out << "*SHAPEOBJECT {\n*NODE_NAME \"in\"\n*SHAPE_VERTEX_KNOT 0 1 2 0\n}\n";
        for (int i = 0; i < 1000000; ++i) {
            out << "}\n";
        }
    });
    const std::string long_name = write("name.ase", [](std::ofstream& out) {
        out << "*SHAPEOBJECT {\n*NODE_NAME \"" << std::string(100 << 20, 'n')
            << "\"\n*SHAPE_VERTEX_KNOT 0 1 2 0\n}\n";
    });
    const std::string braces = write("braces.ase", [](std::ofstream& out) {
        for (int i = 0; i < 1000000; ++i) {
            out << "{\n";
        }
        out << "*SHAPEOBJECT {\n*NODE_NAME \"in\"\n*SHAPE_VERTEX_KNOT 0 1 2 0\n";
    });
    // The name after a million vertex lines: they wait until it comes.
    const std::string late_name = write("late.ase", [](std::ofstream& out) {
        out << "*SHAPEOBJECT {\n";
        for (int i = 0; i < 1000000; ++i) {
            out << "*SHAPE_VERTEX_KNOT 0 1 2 0\n";
        }
        out << "*NODE_NAME \"in\"\n}\n";
    });
    // A million shapes named after their lines, inside one named after
    // them all: each is known not to be chosen as its name comes.
    const std::string late_inner = write("inner.ase", [](std::ofstream& out) {
        out << "*SHAPEOBJECT {\n";
        for (int i = 0; i < 1000000; ++i) {
            out << "*SHAPEOBJECT {\n*SHAPE_VERTEX_KNOT 0 1 2 0\n*NODE_NAME \"s\"\n}\n";
        }
        out << "*NODE_NAME \"in\"\n}\n";
    });
    // Blocks of two kinds in turn, nested deep: groups and other blocks,
    // then, in the shape, splines and other blocks, those closed.
    const std::string in_turn = write("turn.ase", [](std::ofstream& out) {
        for (int i = 0; i < 500000; ++i) {
            out << "*GROUP \"g\" {\nx {\n";
        }
        out << "*SHAPEOBJECT {\n*NODE_NAME \"in\"\n";
        for (int i = 0; i < 500000; ++i) {
            out << "*SHAPE_LINE 0 {\nx {\n";
        }
        out << "*SHAPE_VERTEX_KNOT 0 1 2 0\n";
        for (int i = 0; i < 1000000; ++i) {
            out << "}\n";
        }
    });
    constexpr long kMostKib = 16 << 10;
    // Under the sanitizers their own memory would be counted: there the
    // runs are checked for what they give alone.
    const long most_kib = testing::kSanitized ? LONG_MAX : kMostKib;
    for (const std::string& input :
         {million_shapes, deep_groups, long_name, braces, late_name, late_inner, in_turn}) {
        const CliResult listed = RunCli({"--list-shapes", input}, {.stdout_path = "/dev/null"});
        EXPECT_EQ(listed.exit_code, 0) << input << listed.err;
        EXPECT_LT(listed.peak_kib, most_kib) << input;
        const CliResult chosen =
            RunCli({"-q", "--shape", "in", input}, {.stdout_path = "/dev/null"});
        EXPECT_LT(chosen.peak_kib, most_kib) << input;
    }
    // The picture of each shape apart waits in a temporary file: a million
    // shapes, or a million inside one, draw in the same memory.
    for (const std::string& input : {million_shapes, long_name, braces, late_inner}) {
        const CliResult pictured =
            RunCli({"-q", "-o", "/dev/null", "--svg", dir / "picture.svg", input});
        EXPECT_EQ(pictured.exit_code, 0) << input << pictured.err;
        EXPECT_LT(pictured.peak_kib, most_kib) << input;
    }
    const std::string picture = testing::ReadFileBytes(dir / "picture.svg");
    // The last, of the shapes inside one with no points of its own.
    EXPECT_NE(picture.find("<g class=\"shape\">\n<title>s</title>\n</g>\n<circle"),
              std::string::npos);
    const CliResult name = RunCli({"--list-shapes", long_name});
    EXPECT_EQ(name.out, std::string(100 << 20, 'n') + "\t\t0\t1\t\n");
    const CliResult groups = RunCli({"-q", "--shape", "g", deep_groups});
    EXPECT_EQ(groups.out, "vert(1,2,0)\r\n");
    std::string turn_groups;
    for (int i = 0; i < 500000; ++i) {
        turn_groups += "/g";
    }
    EXPECT_EQ(RunCli({"--list-shapes", in_turn}).out, "in\t" + turn_groups + "\t500000\t1\t\n");
    EXPECT_EQ(RunCli({"-q", "--shape", "g", in_turn}).out, "vert(1,2,0)\r\n");
    const CliResult late = RunCli({"--shape", "in", late_name});
    EXPECT_EQ(late.err, "Vertex count : 1000000\n");
    EXPECT_EQ(late.out.size(), 1000000 * std::string("vert(1,2,0)\r\n").size());
}

}  // namespace
}  // namespace ase2heat
