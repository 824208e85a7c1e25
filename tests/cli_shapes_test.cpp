// ase2heat-cli's --list-shapes and --shape, run as a real process.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    // With several inputs, each row says its input first, as grep does,
    // standard input as "(standard input)".
    const CliResult two = RunCli({"--list-shapes", kScene, "-", testing::ExamplePath("track.ase")},
                                 {.stdin_bytes = "*SHAPEOBJECT {\n*NODE_NAME \"a\tb\"\n}\n"});
    EXPECT_EQ(two.exit_code, 0);
    EXPECT_EQ(two.out, kScene + "\tRacing line\t\t1\t4\t\n" + kScene +
                           "\tInnerWall\t/Walls\t1\t4\t0\n" + kScene +
                           "\tPit lane\t\t1\t3\t\n(standard input)\ta\\tb\t\t0\t0\t\n" +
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
    // A shape named after its lines, alone or inside one so named: its
    // lines wait for its name, whether a name or a pattern chooses it.
    const std::string late = "*SHAPEOBJECT {\n*SHAPE_VERTEX_KNOT 0 1 2 0\n*NODE_NAME \"s0\"\n}\n";
    const std::string late_inside = "*SHAPEOBJECT {\n" + late + "*NODE_NAME \"o\"\n}\n";
    for (const std::string& input : {late, late_inside}) {
        for (const std::vector<std::string>& chosen :
             {std::vector<std::string>{"--shape", "s0"}, {"--shape-glob", "s*"}}) {
            std::vector<std::string> args = chosen;
            args.push_back("-q");
            const CliResult r = RunCli(args, {.stdin_bytes = input});
            EXPECT_EQ(r.exit_code, 0) << chosen[1] << r.err;
            EXPECT_EQ(r.out, "vert(1,2,0)\r\n") << chosen[1] << input;
        }
    }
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
    // Told by its last bytes, past what is kept of a name in memory.
    for (const auto& [pattern, chosen] : {std::pair{"*gEND", true}, {"*g", false}}) {
        const CliResult tail =
            RunCli({"-q", "--shape-glob", pattern},
                   {.stdin_bytes = "*GROUP \"" + std::string(200000, 'g') +
                                   "END\" {\n*SHAPEOBJECT {\n*SHAPE_VERTEX_KNOT 0 4 4 0\n}\n}\n"});
        EXPECT_EQ(tail.out, chosen ? "vert(4,4,0)\r\n" : "") << pattern << tail.err;
        EXPECT_EQ(tail.exit_code, chosen ? 0 : 1) << pattern;
    }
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
    // A NAME given twice is said once.
    EXPECT_EQ(RunCli({"--shape", "Wall", "--shape", "InnerWall", "--shape", "Wall", kScene}).err,
              said);
    const CliResult empty = RunCli({"--shape", "x"}, {.stdin_bytes = "*SHAPE_VERTEX_KNOT 0 1 2\n"});
    EXPECT_EQ(empty.err,
              "ase2heat-cli: standard input: No shape or group is named \"x\". The input has no "
              "shape objects.\n");
}

// An input that fails leaves on standard output, or a device, what a whole
// conversion leaves there, as cat would: the lines chosen before it, once
// every NAME has chosen a shape; none while a NAME has not, since it may
// have been meant for the input that failed.
TEST(CliShapesTest, AnInputThatFailsKeepsTheLinesChosenBeforeIt) {
    testing::TempDir dir;
    // More lines than are held in memory: the rest wait in a temporary file.
    std::string big = "*SHAPEOBJECT {\n*NODE_NAME \"big\"\n";
    std::string big_lines;
    for (int i = 0; i < 200000; ++i) {
        big += "*SHAPE_VERTEX_KNOT 0 " + std::to_string(i) + " 2 0\n";
        big_lines += "vert(" + std::to_string(i) + ",2,0)\r\n";
    }
    testing::WriteFileBytes(dir / "big.ase", big + "}\n");
    const std::string missing = dir / "missing.ase";
    const std::string not_found = "ase2heat-cli: " + missing + ": File not found.\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--shape", "InnerWall", kScene, missing, kScene}, kInnerWall},
        {{"--shape", "big", "--shape", "Pit lane", kScene, dir / "big.ase", missing},
         kPitLane + big_lines},
        {{"--shape", "big", "-o", "/dev/stdout", dir / "big.ase", missing}, big_lines},
        // A NAME that has chosen nothing yet.
        {{"--shape", "InnerWall", "--shape", "Line01", kScene, missing}, ""},
        {{"--shape", "big", "--shape", "x", "-o", "/dev/stdout", dir / "big.ase", missing}, ""},
        // A PATTERN likewise: one that has chosen, and one that has not.
        {{"--shape-glob", "inner*", kScene, missing}, kInnerWall},
        {{"--shape", "InnerWall", "--shape-glob", "Fence*", kScene, missing}, ""},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args[1];
        EXPECT_EQ(r.out.size(), c.out.size()) << c.args[1];
        EXPECT_TRUE(r.out == c.out) << c.args[1];
        EXPECT_EQ(r.err, not_found) << c.args[1];
    }
    // Nor does a device -o names get the lines of a NAME matching nothing.
    const CliResult device =
        RunCli({"--shape", "big", "--shape", "x", "-o", "/dev/stdout", dir / "big.ase"});
    EXPECT_EQ(device.exit_code, 1);
    EXPECT_EQ(device.out.size(), 0u);
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || byte == 0x9b;
    });
}

// A file of one shape for each name, the i-th with the vertex (i, 0).
std::string ShapesNamed(const std::vector<std::string>& names) {
    std::string ase;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ase += "*SHAPEOBJECT {\n*NODE_NAME \"" + names[i] + "\"\n*SHAPE_VERTEX_KNOT 0 " +
               std::to_string(i) + " 0 0\n}\n";
    }
    return ase;
}

// What --shape chooses in input with word pasted into a shell's command line.
std::string ChosenByPasting(const std::string& word, const std::string& input) {
    const CliResult r =
        RunCli({"-c", "exec \"$0\" -q --shape " + word + " \"$1\"", ASE2HEAT_CLI_PATH, input},
               {.program = "/bin/sh"});
    EXPECT_EQ(r.exit_code, 0) << word << ": " << r.err;
    return r.out;
}

// A message names each NAME so that, pasted back into the shell, it
// chooses what was asked: as typed, quoted for the shell, unless it has a
// control character, which no message shows raw.
TEST(CliShapesTest, AMessageNamesNameSoThatPastedBackItChoosesWhatWasAsked) {
    const struct {
        std::string typed;
        std::string name;  // what it stands for
    } cases[] = {
        {"Wall", "Wall"},
        {"Racing line", "Racing line"},
        {"a\\tc", "a\tc"},
        {"a\tc", "a\tc"},
        {"back\\\\slash", "back\\slash"},
        {"C:\\q", "C:\\q"},  // a backslash that starts no escape: its bytes
        {"it's $HOME", "it's $HOME"},
        {"quote\"d", "quote\"d"},
        {"bang!", "bang!"},
        {"tick`s`", "tick`s`"},
        {"e\x1b[31m", "e\x1b[31m"},
        {"e\\x1b[31m", "e\x1b[31m"},
        {"C:\\q\x1b]0;x\a", "C:\\q\x1b]0;x\a"},
        {"\x9b"
         "2J",
         "\x9b"
         "2J"},
        {"\xc2\x9b"
         "2J",
         "\xc2\x9b"
         "2J"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) {
        if (std::find(names.begin(), names.end(), c.name) == names.end()) {
            names.push_back(c.name);
        }
    }
    testing::TempDir dir;
    const std::string shapes = dir / "shapes.ase";
    testing::WriteFileBytes(shapes, ShapesNamed(names));
    const std::string none = dir / "none.ase";
    testing::WriteFileBytes(none, "*SHAPE_VERTEX_KNOT 0 1 2\n");
    const std::string before = "ase2heat-cli: " + none + ": No shape or group is named ";
    const std::string after = ". The input has no shape objects.\n";
    for (const auto& c : cases) {
        const CliResult r = RunCli({"--shape", c.typed, none});
        ASSERT_EQ(r.err.rfind(before, 0), 0u) << r.err;
        ASSERT_TRUE(r.err.ends_with(after)) << r.err;
        const std::string word =
            r.err.substr(before.size(), r.err.size() - before.size() - after.size());
        EXPECT_FALSE(HasControlCharacter(r.err.substr(0, r.err.size() - 1))) << r.err;
        const std::size_t shape = std::find(names.begin(), names.end(), c.name) - names.begin();
        EXPECT_EQ(ChosenByPasting(word, shapes), "vert(" + std::to_string(shape) + ",0,0)\r\n")
            << word;
        if (!HasControlCharacter(c.typed)) {
            EXPECT_EQ(RunCli({"-c", "printf %s " + word}, {.program = "/bin/sh"}).out, c.typed)
                << word;
        }
    }
    // So are the shapes a message names, as they are listed.
    const std::vector<std::string> hostile = {"e\x1b[31m", "a\\b", "it's", "tab\tx", "$HOME",
                                              "\a\x7f",
                                              "\xc2\x9b"
                                              "2J",
                                              "rlo\xe2\x80\xaetxt",
                                              // Long, but a name a modeller types.
                                              std::string(200, 'L')};
    const std::string hostile_path = dir / "hostile.ase";
    testing::WriteFileBytes(hostile_path, ShapesNamed(hostile));
    const CliResult r = RunCli({"--shape", "x", hostile_path});
    const std::string named = "Its shapes are named ";
    ASSERT_NE(r.err.find(named), std::string::npos) << r.err;
    EXPECT_FALSE(HasControlCharacter(r.err.substr(0, r.err.size() - 1))) << r.err;
    std::string words = r.err.substr(r.err.find(named) + named.size());
    words.resize(words.size() - 2);  // ".\n"
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const std::size_t end = words.find(", ");
        EXPECT_EQ(ChosenByPasting(words.substr(0, end), hostile_path),
                  "vert(" + std::to_string(i) + ",0,0)\r\n")
            << words.substr(0, end);
        words.erase(0, end == std::string::npos ? end : end + 2);
    }
    EXPECT_EQ(words, "");
}

// Control characters in the names of inputs and options never reach the
// terminal raw: every message escapes them.
TEST(CliShapesTest, AMessageShowsNoControlCharacter) {
    testing::TempDir dir;
    const std::string hostile = dir / "\x1b]0;owned\a\x1b[2J.ase";
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{hostile},
             {"--list-shapes", kScene, hostile},
             {"--shape", "InnerWall", kScene, hostile},
             {"-o", dir / "no\x1b[1m/folder/out.txt", kScene},
             {"--bo\x1bgus"},
             {"-\x07"},
         }) {
        const CliResult r = RunCli(args);
        EXPECT_NE(r.exit_code, 0);
        ASSERT_TRUE(r.err.ends_with("\n")) << r.err;
        EXPECT_FALSE(HasControlCharacter(r.err.substr(0, r.err.size() - 1))) << r.err;
    }
    EXPECT_EQ(RunCli({hostile}).err, "ase2heat-cli: " + dir.path().string() +
                                         "/\\x1b]0;owned\\x07\\x1b[2J.ase: File not found.\n");
}

// Standard output as a terminal: a pseudo-terminal, raw, so that what the
// program writes arrives as it is.
struct Terminal {
    int master = -1;
    std::string name;

    Terminal() {
        int slave = -1;
        char path[256];
        termios raw{};
        cfmakeraw(&raw);
        if (::openpty(&master, &slave, path, &raw, nullptr) == 0) {
            name = path;
            ::close(slave);  // the program opens it by its name
        }
    }
    ~Terminal() { ::close(master); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // What reached the terminal, once no program has it open.
    std::string Shown() const {
        std::string shown;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
            shown.append(buffer, static_cast<std::size_t>(n));
        }
        return shown;
    }
};

// A listing on a terminal escapes its control characters; one into a pipe
// or a file is written as documented, the name's bytes as they are.
TEST(CliShapesTest, AListingOnATerminalShowsNoControlCharacter) {
    testing::TempDir dir;
    const std::string hostile = dir / "hostile.ase";
    testing::WriteFileBytes(hostile, ShapesNamed({"e\x1b]0;owned\a", "tab\t\\x1b",
                                                  "\xc2\x9b"
                                                  "2J caf\xc3\xa9"}) +
                                         "*GROUP \"g\x1b[5m\" {\n" + ShapesNamed({"in"}) + "}\n");
    const std::string file_rows =
        "e\x1b]0;owned\a\t\t0\t1\t\ntab\\t\\\\x1b\t\t0\t1\t\n\xc2\x9b"
        "2J caf\xc3\xa9\t\t0\t1\t\n"
        "in\t/g\x1b[5m\t0\t1\t\n";
    const std::string terminal_rows =
        "e\\x1b]0;owned\\x07\t\t0\t1\t\ntab\\t\\\\x1b\t\t0\t1\t\n\\xc2\\x9b2J "
        "caf\xc3\xa9\t\t0\t1\t\n"
        "in\t/g\\x1b[5m\t0\t1\t\n";
    const CliResult file = RunCli({"--list-shapes", hostile});
    EXPECT_EQ(file.exit_code, 0) << file.err;
    EXPECT_TRUE(file.out == file_rows) << file.out;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--list-shapes", hostile},
                                                 {"--list-shapes", "-o", "/dev/stdout", hostile}}) {
        Terminal terminal;
        ASSERT_FALSE(terminal.name.empty()) << std::strerror(errno);
        const CliResult shown = RunCli(args, {.stdout_path = terminal.name});
        EXPECT_EQ(shown.exit_code, 0) << shown.err;
        EXPECT_TRUE(terminal.Shown() == terminal_rows) << args[1];
    }
    // -o naming the terminal by a name of its own.
    Terminal terminal;
    const CliResult named = RunCli({"--list-shapes", "-o", terminal.name, hostile});
    EXPECT_EQ(named.exit_code, 0) << named.err;
    EXPECT_TRUE(terminal.Shown() == terminal_rows);
    // Each row shown reads back as its name: pasted back, it chooses the shape.
    EXPECT_EQ(ChosenByPasting("'e\\x1b]0;owned\\x07'", hostile), "vert(0,0,0)\r\n");
    EXPECT_EQ(ChosenByPasting("'\\xc2\\x9b2J caf\xc3\xa9'", hostile), "vert(2,0,0)\r\n");
}

TEST(CliShapesTest, TheChosenShapesArePictured) {
    testing::TempDir dir;
    const CliResult r = RunCli(
        {"-q", "--shape", "Pit lane", "-o", dir / "lines.txt", "--svg", dir / "pit.svg", kScene});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testing::ReadFileBytes(dir / "lines.txt"), kPitLane);
    // The picture of the chosen shape alone, as of a file of it alone: in
    // its colour (the scene's third shape's), titled with its name, as the
    // whole scene's picture draws it.
    const CliResult alone = RunCli({"-q", "--svg", dir / "alone.svg", "-"},
                                   {.stdin_bytes = "*SHAPEOBJECT {\n}\n*SHAPEOBJECT {\n}\n"
                                                   "*SHAPEOBJECT {\n*NODE_NAME \"Pit lane\"\n"
                                                   "*SHAPE_VERTEX_KNOT 0 -40.0000 -20.0000 0\n"
                                                   "*SHAPE_VERTEX_KNOT 1 -5.0000 -25.0000 0\n"
                                                   "*SHAPE_VERTEX_KNOT 2 35.0000 -22.5000 0\n}\n"});
    EXPECT_EQ(alone.exit_code, 0);
    EXPECT_EQ(testing::ReadFileBytes(dir / "pit.svg"), testing::ReadFileBytes(dir / "alone.svg"));
    // Chosen by pattern inside a group: drawn in the group's element.
    const CliResult walls = RunCli(
        {"-q", "--shape-glob", "inner*", "-o", dir / "w.txt", "--svg", dir / "walls.svg", kScene});
    EXPECT_EQ(walls.exit_code, 0) << walls.err;
    const std::string picture = testing::ReadFileBytes(dir / "walls.svg");
    EXPECT_NE(picture.find("<g class=\"group\"><title>Walls</title>\n<g class=\"shape\">"),
              std::string::npos)
        << picture;
    EXPECT_NE(picture.find("<title>InnerWall</title>"), std::string::npos);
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

// A group that closes and another of the same name that opens are two
// elements, and a group of a hundred holds each of its shapes once, not a
// hundred times over (each group's name is kept once, however many shapes
// it holds).
TEST(CliShapesTest, ThePictureKeepsEachGroupItsOwn) {
    testing::TempDir dir;
    const auto shape = [](const char* name) {
        return std::string("*SHAPEOBJECT {\n*NODE_NAME \"") + name +
               "\"\n*SHAPE_VERTEX_KNOT 0 0 0 0\n*SHAPE_VERTEX_KNOT 1 1 1 0\n}\n";
    };
    std::string nested;
    for (int i = 0; i < 100; ++i) {
        nested += "*GROUP \"n" + std::to_string(i) + "\" {\n";
    }
    nested += shape("c") + shape("d") + std::string(100, '}') + "\n";
    const std::string ase = dir / "groups.ase";
    testing::WriteFileBytes(
        ase, "*GROUP \"g\" {\n" + shape("a") + "}\n*GROUP \"g\" {\n" + shape("b") + "}\n" + nested);
    const std::string svg = dir / "groups.svg";
    const CliResult r = RunCli({"-q", "-o", dir / "lines.txt", "--svg", svg, ase});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string picture = testing::ReadFileBytes(svg);
    const std::string g = "<g class=\"group\"><title>g</title>\n";
    std::size_t at = 0;
    for (const std::string& part : {g, std::string("<title>a</title>\n</g>\n</g>\n"), g,
                                    std::string("<title>b</title>\n</g>\n</g>\n")}) {
        const std::size_t found = picture.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << picture;
        at = found + part.size();
    }
    std::size_t groups = 0;
    for (std::size_t i = picture.find("class=\"group\""); i != std::string::npos;
         i = picture.find("class=\"group\"", i + 1)) {
        ++groups;
    }
    EXPECT_EQ(groups, 102u) << picture;
    EXPECT_NE(picture.find("<title>c</title>\n</g>\n<path class=\"jump\""), std::string::npos)
        << picture;
    std::string closes;
    for (int i = 0; i < 101; ++i) {
        closes += "</g>\n";
    }
    EXPECT_NE(picture.find("<title>d</title>\n" + closes), std::string::npos) << picture;
    EXPECT_EQ(std::system(("xmllint --noout " + svg).c_str()), 0);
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
// The file name in dir, as fill writes it.
template <typename Fill>
std::string WrittenBy(const testing::TempDir& dir, const std::string& name, const Fill& fill) {
    std::ofstream out(dir / name, std::ios::binary);
    fill(out);
    return dir / name;
}

TEST(CliShapesTest, HostileStructureNeedsLittleMemory) {
    testing::TempDir dir;
    const auto write = [&dir](const std::string& name, const auto& fill) {
        return WrittenBy(dir, name, fill);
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
    // Shapes inside each other, each named by more than a MiB, each with a
    // vertex line; groups inside each other named so; one group named by
    // 40 MiB; a million shapes inside each other, their lines before their
    // names. What is open is kept once, in one temporary file.
    // Made where needed: the test's own memory is not to be held while the
    // runs are measured.
    const auto big_name = [] { return std::string(1100 << 10, 'n'); };
    const std::string nested_names = write("nested.ase", [&big_name](std::ofstream& out) {
        for (int i = 0; i < 20; ++i) {
            out << "*SHAPEOBJECT {\n*NODE_NAME \"" << i << big_name()
                << "\"\n*SHAPE_VERTEX_KNOT 0 1 2 0\n";
        }
        for (int i = 0; i < 20; ++i) {
            out << "}\n";
        }
    });
    const std::string nested_groups = write("named.ase", [&big_name](std::ofstream& out) {
        for (int i = 0; i < 20; ++i) {
            out << "*GROUP \"" << i << big_name() << "\" {\n";
        }
        out << "*SHAPEOBJECT {\n*NODE_NAME \"in\"\n*SHAPE_VERTEX_KNOT 0 1 2 0\n}\n";
    });
    const std::string group_name = write("group.ase", [](std::ofstream& out) {
        out << "*GROUP \"" << std::string(40 << 20, 'g')
            << "\" {\n*SHAPEOBJECT {\n*NODE_NAME \"in\"\n*SHAPE_VERTEX_KNOT 0 1 2 0\n}\n}\n";
    });
    const std::string nested_million = write("million.ase", [](std::ofstream& out) {
        for (int i = 0; i < 1000000; ++i) {
            out << "*SHAPEOBJECT {\n*SHAPE_VERTEX_KNOT 0 1 2 0\n";
        }
        for (int i = 0; i < 1000000; ++i) {
            out << "*NODE_NAME \"" << (i == 999999 ? "in" : "s") << "\"\n}\n";
        }
    });
    const std::string nested_closed = write("closed.ase", [](std::ofstream& out) {
        for (int i = 0; i < 1000000; ++i) {
            out << "*SHAPEOBJECT {\n*SHAPE_LINE 0 {\n*SHAPE_CLOSED\n}\n";
        }
        out << "*NODE_NAME \"in\"\n";
    });
    constexpr long kMostKib = 16 << 10;
    // Under the sanitizers their own memory would be counted: there the
    // runs are checked for what they give alone.
    const long most_kib = testing::kSanitized ? LONG_MAX : kMostKib;
    // With a few descriptors: not one for each name open.
    const auto run_alone = [](const std::vector<std::string>& args) {
        return RunCli(args, {.stdout_path = "/dev/null", .open_files = 16});
    };
    for (const std::string& input :
         {million_shapes, deep_groups, long_name, braces, late_name, late_inner, in_turn,
          nested_names, nested_groups, group_name, nested_million, nested_closed}) {
        const CliResult listed = run_alone({"--list-shapes", input});
        EXPECT_EQ(listed.exit_code, 0) << input << listed.err;
        EXPECT_LT(listed.peak_kib, most_kib) << input;
        const CliResult chosen = run_alone({"-q", "--shape", "in", input});
        const bool has_in = input != million_shapes && input != long_name && input != nested_names;
        EXPECT_EQ(chosen.exit_code, has_in ? 0 : 1) << input << chosen.err;
        EXPECT_LT(chosen.peak_kib, most_kib) << input;
    }
    std::string nested_rows;
    for (int i = 19; i >= 0; --i) {
        nested_rows.append(std::to_string(i)).append(big_name()).append("\t\t0\t1\t\n");
    }
    EXPECT_TRUE(RunCli({"--list-shapes", nested_names}).out == nested_rows);
    std::string groups_row = "in\t";
    for (int i = 0; i < 20; ++i) {
        groups_row.append("/").append(std::to_string(i)).append(big_name());
    }
    EXPECT_TRUE(RunCli({"--list-shapes", nested_groups}).out == groups_row.append("\t0\t1\t\n"));
    std::string group_row = "in\t/";
    group_row.append(40 << 20, 'g').append("\t0\t1\t\n");
    EXPECT_TRUE(RunCli({"--list-shapes", group_name}).out == group_row);
    // The outermost shape, named last, takes every line.
    const CliResult million = RunCli({"--shape", "in", nested_million});
    EXPECT_EQ(million.err, "Vertex count : 1\n");
    EXPECT_EQ(million.out, "vert(1,2,0)\r\n");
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

// A structure too large for the temporary folder stops the listing with
// the input and the folder named, and leaves nothing there; the rows
// listed before stay, as cat would leave them. So do lines held back for
// a name that comes after them.
TEST(CliShapesTest, AFullTemporaryFolderStopsTheListing) {
    testing::TempDir dir;
    const std::string small = dir / "small";
    std::filesystem::create_directory(small);
    if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs mount here";
    }
    // Shapes inside each other, far more than memory keeps of them.
    const std::string deep = dir / "deep.ase";
    {
        std::ofstream out(deep, std::ios::binary);
        out << "*SHAPEOBJECT {\n}\n";
        for (int i = 0; i < 200000; ++i) {
            out << "*SHAPEOBJECT {\n";
        }
    }
    // Lines held for a shape named after them, more than the folder takes:
    // the input is named too, not the output, which is not at fault, and
    // neither the lines' file nor the picture is touched.
    const std::string late = dir / "late.ase";
    {
        std::ofstream out(late, std::ios::binary);
        out << "*SHAPEOBJECT {\n";
        for (int i = 0; i < 40000; ++i) {
            out << "*SHAPEOBJECT {\n*NODE_NAME \"in\"\n*SHAPE_VERTEX_KNOT 0 1 2 0\n}\n";
        }
        out << "*NODE_NAME \"o\"\n}\n";
    }
    testing::WriteFileBytes(dir / "lines.txt", "kept");
    testing::WriteFileBytes(dir / "p.svg", "kept");
    const CliResult listed = RunCli({"--list-shapes", deep}, {.tmpdir = small});
    const CliResult chosen = RunCli({"--shape", "x", deep}, {.tmpdir = small});
    const CliResult held_piped = RunCli({"--shape", "in", late}, {.tmpdir = small});
    const CliResult held_pictured =
        RunCli({"-q", "--shape", "in", "-o", dir / "lines.txt", "--svg", dir / "p.svg", late},
               {.tmpdir = small});
    const auto left = testing::EntryCount(small);
    ::umount2(small.c_str(), MNT_DETACH);
    const std::string said = "ase2heat-cli: " + deep + ": Stream write error. Temporary folder \"" +
                             small + "\": No space left on device.\n";
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.err, said);
    EXPECT_EQ(listed.out, "\t\t0\t0\t\n");
    EXPECT_EQ(chosen.exit_code, 1);
    EXPECT_EQ(chosen.err, said);
    EXPECT_EQ(chosen.out, "");
    const std::string held_said = "ase2heat-cli: " + late +
                                  ": Stream write error. Temporary folder \"" + small +
                                  "\": No space left on device.\n";
    EXPECT_EQ(held_piped.exit_code, 1);
    EXPECT_EQ(held_piped.err, held_said);
    EXPECT_EQ(held_piped.out, "");
    EXPECT_EQ(held_pictured.exit_code, 1);
    EXPECT_EQ(held_pictured.err, held_said);
    EXPECT_EQ(testing::ReadFileBytes(dir / "lines.txt"), "kept");
    EXPECT_EQ(testing::ReadFileBytes(dir / "p.svg"), "kept");
    EXPECT_EQ(left, 0);
}

// Chosen shapes that close while the lines of a shape around them wait
// for its name: their lines and names are held on disk, and the picture
// draws them as when nothing waits, in the same little memory.
TEST(CliShapesTest, HeldShapesArePicturedInLittleMemory) {
    testing::TempDir dir;
    const auto write = [&dir](const std::string& name, const auto& fill) {
        return WrittenBy(dir, name, fill);
    };
    // A million chosen shapes inside one named after them.
    const std::string million = write("million.ase", [](std::ofstream& out) {
        out << "*SHAPEOBJECT {\n";
        for (int i = 0; i < 1000000; ++i) {
            out << "*SHAPEOBJECT {\n*NODE_NAME \"in\"\n*SHAPE_VERTEX_KNOT 0 1 2 0\n}\n";
        }
        out << "*NODE_NAME \"o\"\n}\n";
    });
    // Shapes named by more than a MiB, inside one named before or after.
    const auto big_names = [](std::ofstream& out, bool outer_named_first) {
        out << "*SHAPEOBJECT {\n";
        if (outer_named_first) {
            out << "*NODE_NAME \"o\"\n";
        }
        for (int i = 0; i < 20; ++i) {
            out << "*SHAPEOBJECT {\n*NODE_NAME \"" << i << std::string(1100 << 10, 'n')
                << "\"\n*SHAPE_VERTEX_KNOT 0 " << i << " 2 0\n}\n";
        }
        if (!outer_named_first) {
            out << "*NODE_NAME \"o\"\n";
        }
        out << "}\n";
    };
    const std::string held_names =
        write("held.ase", [&big_names](std::ofstream& out) { big_names(out, false); });
    const std::string named_first =
        write("first.ase", [&big_names](std::ofstream& out) { big_names(out, true); });
    const long most_kib = testing::kSanitized ? LONG_MAX : (16 << 10);
    const auto run = [&dir](const std::vector<std::string>& chosen, const std::string& input,
                            const std::string& svg) {
        std::vector<std::string> args = {"-q", "-o", "/dev/null", "--svg", dir / svg};
        args.insert(args.end(), chosen.begin(), chosen.end());
        args.push_back(input);
        return RunCli(args, {.stdout_path = "/dev/null", .open_files = 16});
    };
    const CliResult r = run({"--shape", "in"}, million, "million.svg");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(r.peak_kib, most_kib);
    {
        std::ifstream in(dir / "million.svg", std::ios::binary);
        std::string line;
        std::size_t titles = 0;
        while (std::getline(in, line)) {
            titles += line.find("<title>in</title>") != std::string::npos;
        }
        EXPECT_EQ(titles, 1000000u);
    }
    const CliResult held = run({"--shape-glob", "[0-9]*"}, held_names, "held.svg");
    EXPECT_EQ(held.exit_code, 0) << held.err;
    EXPECT_LT(held.peak_kib, most_kib);
    const CliResult first = run({"--shape-glob", "[0-9]*"}, named_first, "first.svg");
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_TRUE(testing::ReadFileBytes(dir / "held.svg") ==
                testing::ReadFileBytes(dir / "first.svg"));
}

}  // namespace
}  // namespace ase2heat
