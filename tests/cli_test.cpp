// ase2heat-cli run as a real process, checked by its exact output bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_run.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

const std::string kTrack = testing::ExamplePath("track.ase");
const std::string kTrackText = testing::ReadFileBytes(testing::ExamplePath("track.txt"));

constexpr uid_t kNobody = 65534;

// How to run the CLI as an ordinary user, whom folders and files may
// refuse: as nobody when the tests run as root, from a copy of the program
// in dir (a folder everyone may use); as the user running them otherwise.
CliRun AsOrdinaryUser(const testing::TempDir& dir) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    CliRun run;
    if (::geteuid() == 0) {
        run.user = kNobody;
        run.program = dir / "ase2heat-cli";
        std::filesystem::copy_file(ASE2HEAT_CLI_PATH, run.program);
    }
    return run;
}

TEST(CliTest, ConvertsToStandardOutput) {
    const CliResult r = RunCli({kTrack});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kTrackText);
    EXPECT_EQ(r.err, "Vertex count : 6\n");
}

TEST(CliTest, ReadsStandardInputAndTotalsSeveralInputs) {
    const std::string ase = testing::ReadFileBytes(kTrack);
    EXPECT_EQ(RunCli({}, {.stdin_bytes = ase}).out, kTrackText);
    const CliResult r = RunCli({kTrack, "-", "-q"}, {.stdin_bytes = "*SHAPE_VERTEX_KNOT 0 7 8\n"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kTrackText + "vert(7,8,0)\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(RunCli({kTrack, "-"}, {.stdin_bytes = "*SHAPE_VERTEX_KNOT 0 7 8\n"}).err,
              "Vertex count : 7\n");
}

// A count of 0 says why, for a modder who exported the wrong objects; a
// count above 0 says nothing more, nor does -q, nor a listing.
TEST(CliTest, NoVertexLinesSaysWhy) {
    testing::TempDir dir;
    const std::string no_shapes =
        ": It holds no shape objects, so no vertex lines: export the spline shapes with the "
        "scene, not only its meshes.\n";
    const std::string png = dir / "window.png";
    testing::WriteFileBytes(png, "\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
    const std::string empty = dir / "empty.ase";
    testing::WriteFileBytes(empty, "");
    const std::string meshes = dir / "meshes.ase";
    testing::WriteFileBytes(meshes,
                            "*3DSMAX_ASCIIEXPORT 200\r\n*GEOMOBJECT {\r\n"
                            "*NODE_NAME \"Box01\"\r\n*MESH {\r\n}\r\n}\r\n");
    const std::string bare = dir / "bare.ase";
    testing::WriteFileBytes(bare,
                            "*SHAPEOBJECT {\r\n*NODE_NAME \"Line01\"\r\n*SHAPE_LINE 0 {\r\n"
                            "}\r\n}\r\n*SHAPEOBJECT {\r\n*NODE_NAME \"Line02\"\r\n}\r\n");
    const std::string one = dir / "one.ase";
    testing::WriteFileBytes(one, "*SHAPEOBJECT {\r\n*NODE_NAME \"Line01\"\r\n}\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string stdin_bytes;
        std::string err;
    };
    const Case cases[] = {
        {{meshes}, "", "Vertex count : 0\nase2heat-cli: " + meshes + no_shapes},
        {{png}, "", "Vertex count : 0\nase2heat-cli: " + png + no_shapes},
        {{empty}, "", "Vertex count : 0\nase2heat-cli: " + empty + no_shapes},
        {{bare},
         "",
         "Vertex count : 0\nase2heat-cli: " + bare +
             ": Its 2 shape objects have no vertex lines.\n"},
        {{one, meshes},
         "",
         "Vertex count : 0\nase2heat-cli: " + one +
             ": Its one shape object has no vertex lines.\n" + "ase2heat-cli: " + meshes +
             no_shapes},
        // Standard input cannot be read again for its shape objects.
        {{"-"},
         "*GEOMOBJECT {\r\n}\r\n",
         "Vertex count : 0\nase2heat-cli: standard input: It holds no shape vertex lines; "
         "--list-shapes lists its shape objects.\n"},
        {{"--shape", "Line01", bare},
         "",
         "Vertex count : 0\nase2heat-cli: The shapes chosen have no vertex lines.\n"},
        {{"-q", meshes}, "", ""},
        {{meshes, kTrack}, "", "Vertex count : 6\n"},
        {{"--list-shapes", meshes}, "", ""},
    };
    for (const Case& c : cases) {
        const CliResult r = RunCli(c.args, {.stdin_bytes = c.stdin_bytes});
        EXPECT_EQ(r.exit_code, 0) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
    // The manual quotes the notes as they are written.
    const std::string manual = testing::ReadFileBytes(ASE2HEAT_MANUAL_PATH);
    EXPECT_NE(manual.find(no_shapes.substr(2)), std::string::npos);
    EXPECT_NE(manual.find("Its 2 shape objects have no vertex lines.\n"), std::string::npos);
    // A FIFO is not opened again: it would wait for another writer.
    const std::string fifo = dir / "fifo.ase";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&fifo] { testing::WriteFileBytes(fifo, "*SHAPEOBJECT {\r\n}\r\n"); });
    const CliResult r = RunCli({fifo});
    writer.join();
    EXPECT_EQ(r.err,
              "Vertex count : 0\nase2heat-cli: " + fifo +
                  ": It holds no shape vertex lines; --list-shapes lists its shape objects.\n");
}

TEST(CliTest, FileErrorsNameTheInput) {
    testing::TempDir dir;
    const std::string missing = dir / "missing.ase";
    const CliResult r = RunCli({kTrack, missing});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: " + missing + ": File not found.\n");
    EXPECT_EQ(RunCli({dir.path().string()}).err,
              "ase2heat-cli: " + dir.path().string() + ": File access denied.\n");
}

TEST(CliTest, OutputFileIsReplacedOnlyWhenAllInputsConvert) {
    testing::TempDir dir;
    const std::string out = dir / "track.txt";
    testing::WriteFileBytes(out, "old");

    const CliResult failed = RunCli({"-o", out, kTrack, dir / "missing.ase"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(testing::ReadFileBytes(out), "old");

    const CliResult ok = RunCli({"-o", out, kTrack});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(testing::ReadFileBytes(out), kTrackText);
    // No temporary file is left beside it, on failure or success.
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
}

TEST(CliTest, OutputErrorsNameTheOutput) {
    testing::TempDir dir;
    const std::string nowhere = dir / "missing/track.txt";
    // The message names the file; the name is not put before it again.
    EXPECT_EQ(RunCli({"-o", nowhere, kTrack}).err,
              "ase2heat-cli: Cannot create file \"" + nowhere + "\". No such file or directory.\n");
    EXPECT_EQ(
        RunCli({"-o", dir.path().string(), kTrack}).err,
        "ase2heat-cli: Cannot create file \"" + dir.path().string() + "\". Is a directory.\n");
    const CliResult full = RunCli({kTrack}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.err,
              "ase2heat-cli: standard output: Stream write error. No space left on device.\n");

    // -o through a link to a full device writes into the device, and fails.
    const std::string link = dir / "full.txt";
    std::filesystem::create_symlink("/dev/full", link);
    const CliResult linked = RunCli({"-o", link, kTrack});
    EXPECT_EQ(linked.exit_code, 1);
    EXPECT_EQ(linked.err,
              "ase2heat-cli: " + link + ": Stream write error. No space left on device.\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
}

TEST(CliTest, RunningOutOfMemoryIsReported) {
    if (testing::kSanitized) {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    }
    // One line longer than the memory the converter may use.
    testing::TempDir dir;
    const std::string huge = dir / "huge.ase";
    testing::WriteFileBytes(huge, "*SHAPE_VERTEX_KNOT 0 " + std::string(96 << 20, '7') + " 1\n");
    const CliResult r = RunCli({huge}, {.address_space = rlim_t{64} << 20});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: " + huge + ": Out of memory.\n");
}

// Only what a vertex line's conversion needs is held in memory: word 1 as
// far as it may be a keyword, and words 3 and 4 of a vertex line, once.
// Runs of separators, word 2, the words after word 4 and any other line may
// be of any length.
// Text made of pieces, each repeated: long inputs described without
// holding them, so that the test itself stays small when it starts the CLI
// (a child's peak memory counts what it held before it ran the program).
using Pieces = std::vector<std::pair<std::size_t, std::string>>;

std::string Join(const Pieces& pieces) {
    std::string text;
    for (const auto& [times, piece] : pieces) {
        for (std::size_t i = 0; i < times; ++i) {
            text += piece;
        }
    }
    return text;
}

void WritePieces(const std::string& path, const Pieces& pieces) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [times, piece] : pieces) {
        // Repeated in blocks of up to 4096 pieces.
        const std::size_t per_block = std::min<std::size_t>(times, 4096);
        std::string block;
        for (std::size_t i = 0; i < per_block; ++i) {
            block += piece;
        }
        for (std::size_t done = 0; done < times; done += per_block) {
            out.write(block.data(), static_cast<std::streamsize>(std::min(per_block, times - done) *
                                                                 piece.size()));
        }
    }
}

TEST(CliTest, LongLinesNeedOnlyTheirCoordinatesInMemory) {
    if (testing::kSanitized) {
        GTEST_SKIP() << "the sanitizers' own memory would be counted";
    }
    constexpr std::size_t kLong = 96 << 20;
    constexpr std::size_t kX = 64 << 20;
    constexpr long kSmall = 16 << 10;  // KiB
    const Pieces vertex = {{1, "vert(1,2,0)\r\n"}};
    const struct {
        const char* what;
        Pieces input;
        Pieces out;
        long most_kib;
    } cases[] = {
        {"another line",
         {{1, "*MESH_FACE "}, {kLong, "x"}, {1, "\r\n*SHAPE_VERTEX_KNOT 0 1 2\r\n"}},
         vertex,
         kSmall},
        {"words after the fourth",
         {{1, "*SHAPE_VERTEX_KNOT 0 1 2 "}, {kLong, "z"}, {1, "\r\n"}},
         vertex,
         kSmall},
        {"separators alone", {{kLong, " "}, {1, "\n*SHAPE_VERTEX_KNOT 0 1 2\n"}}, vertex, kSmall},
        {"separators between words",
         {{1, "*SHAPE_VERTEX_KNOT"},
          {kLong, "\t"},
          {1, "0"},
          {kLong, " "},
          {1, "1"},
          {kLong, "\t"},
          {1, "2\n"}},
         vertex,
         kSmall},
        {"a long word 2",
         {{1, "*SHAPE_VERTEX_KNOT "}, {kLong, "9"}, {1, " 1 2\n"}},
         vertex,
         kSmall},
        {"a long x, held once",
         {{1, "*SHAPE_VERTEX_KNOT 0 "}, {kX, "7"}, {1, "\t2 3\n"}},
         {{1, "vert("}, {kX, "7"}, {1, ",2,0)\r\n"}},
         (kX >> 10) + kSmall},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        WritePieces(dir / "long.ase", c.input);
        const CliResult r = RunCli({"-q", "-"}, {.stdin_path = dir / "long.ase"});
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(r.out == Join(c.out)) << c.what;
        EXPECT_LT(r.peak_kib, c.most_kib) << c.what;
        // By name the file is split across the processors, whose pieces
        // inside the long line hold nothing.
        const CliResult split = RunCli({"-q", dir / "long.ase"});
        EXPECT_EQ(split.exit_code, 0) << c.what << ": " << split.err;
        EXPECT_TRUE(split.out == Join(c.out)) << c.what << ", split";
        EXPECT_LT(split.peak_kib, c.most_kib) << c.what << ", split";
    }
}

// Files split into pieces of a few bytes, through the whole program: the
// same output as read in turn, to standard output and to -o.
TEST(CliTest, SplitIntoPiecesOfAnySize) {
    testing::TempDir dir;
    for (const char* example : {"track.ase", "scene.ase"}) {
        const std::string path = testing::ExamplePath(example);
        const CliResult in_turn = RunCli({path});
        ASSERT_EQ(in_turn.exit_code, 0) << in_turn.err;
        for (const char* piece : {"1", "2", "3", "7", "64", "100"}) {
            const std::vector<std::string> launcher = {
                "env", std::string("ASE2HEAT_PIECE_BYTES=") + piece};
            const CliResult split = RunCli({path}, {.launcher = launcher});
            EXPECT_EQ(split.exit_code, 0)
                << example << " in pieces of " << piece << ": " << split.err;
            EXPECT_EQ(split.out, in_turn.out) << example << " in pieces of " << piece;
            EXPECT_EQ(split.err, in_turn.err) << example << " in pieces of " << piece;
            const std::string out = dir / "out.txt";
            std::filesystem::remove(out);  // each size writes its own
            EXPECT_EQ(RunCli({"-q", path, "-o", out}, {.launcher = launcher}).exit_code, 0);
            EXPECT_EQ(testing::ReadFileBytes(out), in_turn.out) << example << " to -o";
        }
    }
}

// Where a limit on memory leaves no room for every processor's buffers or
// threads, an input converts as it would on one processor: on fewer
// threads, or on the program's own, never "Out of memory" or "Resource
// temporarily unavailable" where one processor has room.
TEST(CliTest, ThreadsWithoutRoomLeaveTheConversionToFewer) {
    if (testing::kSanitized) {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    }
    cpu_set_t processors;
    CPU_ZERO(&processors);
    ASSERT_EQ(::sched_getaffinity(0, sizeof processors, &processors), 0);
    if (CPU_COUNT(&processors) < 2) {
        GTEST_SKIP() << "one processor: nothing to split across";
    }
    int first = 0;
    while (!CPU_ISSET(first, &processors)) {
        ++first;
    }
    testing::TempDir dir;
    const std::string path = dir / "track.ase";
    std::string text;
    for (int i = 0; text.size() < (std::size_t{6} << 20); ++i) {
        text += "\t*SHAPE_VERTEX_KNOT " + std::to_string(i % 100) + "\t" + std::to_string(i) +
                ".5\t-" + std::to_string(i % 977) + ".25\t0.0000\r\n*NODE_NAME \"x\"\n";
    }
    testing::WriteFileBytes(path, text);
    const std::string piece = "ASE2HEAT_PIECE_BYTES=" + std::to_string(1 << 20);
    // The least address space, in MiB steps, in which one processor converts it.
    CliResult one{};
    rlim_t limit = rlim_t{8} << 20;
    for (; limit <= (rlim_t{128} << 20); limit += rlim_t{1} << 20) {
        one = RunCli({path}, {.address_space = limit,
                              .launcher = {"env", piece, "taskset", "-c", std::to_string(first)}});
        if (one.exit_code == 0) {
            break;
        }
    }
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const CliResult split = RunCli({path}, {.address_space = limit, .launcher = {"env", piece}});
    EXPECT_EQ(split.exit_code, 0) << split.err;
    EXPECT_TRUE(split.out == one.out);
    EXPECT_EQ(split.err, one.err);
    // Standard input, read ahead on a thread of its own where there is room
    // for one, and read in turn where there is not.
    const CliResult piped = RunCli({"-"}, {.stdin_path = path, .address_space = limit});
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_TRUE(piped.out == one.out);
    EXPECT_EQ(piped.err, one.err);

    // A user allowed no process but this one: no thread starts at all.
    if (::geteuid() != 0) {
        return;  // the limit would count the tests' own processes
    }
    CliRun alone = AsOrdinaryUser(dir);
    alone.processes = 1;
    alone.launcher = {"env", piece};
    const CliResult by_name = RunCli({path}, alone);
    EXPECT_EQ(by_name.exit_code, 0) << by_name.err;
    EXPECT_TRUE(by_name.out == one.out);
    alone.stdin_path = path;
    const CliResult from_stdin = RunCli({"-"}, alone);
    EXPECT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_TRUE(from_stdin.out == one.out);
    EXPECT_EQ(from_stdin.err, one.err);
}

TEST(CliTest, UsageHelpAndVersion) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } usage_errors[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"-qx", "a.ase"}, "unknown option '-x'"},
        {{"--quiet", "--bogus=1"}, "unknown option '--bogus'"},
        // A shortened long option that more than one option begins with.
        {{"--sha", "Line01", "a.ase"}, "option '--sha' is ambiguous (--shape, --shape-glob)"},
        {{"--s=x"}, "option '--s' is ambiguous (--svg, --shape, --shape-glob)"},
        {{"--shap", "x", "a.ase"}, "option '--shap' is ambiguous (--shape, --shape-glob)"},
        {{"-o"}, "option -o needs a file name"},
        {{"-qo"}, "option -o needs a file name"},
        {{"--output"}, "option --output needs a file name"},
        {{"--svg"}, "option --svg needs a file name"},
        {{"--watch"}, "--watch follows files: name each INPUT, not standard input"},
        {{"--watch", "a.ase", "-"}, "--watch follows files: name each INPUT, not standard input"},
        {{"--watch", "--list-shapes", "a.ase"},
         "--watch converts; it lists no shapes (--list-shapes)"}};
    for (const auto& usage : usage_errors) {
        const CliResult r = RunCli(usage.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "ase2heat-cli: " + usage.says + " (try 'ase2heat-cli --help')\n");
    }
    const CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: ase2heat-cli [-o FILE] [--svg FILE] [-q] [--shape NAME]...\n"
                             "                    [--shape-glob PATTERN]... [INPUT...]\n",
                             0),
              0u);
    // Each exit status the manual gives, for what the manual gives it.
    EXPECT_NE(help.out.find("1 when a file cannot be read or written or a\n--shape NAME or "
                            "--shape-glob PATTERN matches nothing, 2 on a usage error."),
              std::string::npos)
        << help.out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"-qh"}, {"missing.ase", "-h"}}) {
        const CliResult short_help = RunCli(args);
        EXPECT_EQ(short_help.exit_code, 0) << args[0];
        EXPECT_EQ(short_help.out, help.out) << args[0];
    }
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("ase2heat-cli ") + ASE2HEAT_VERSION + "\n");
}

// The options --help lists: the words before the explanation on each line
// that starts with an option, such as "-o, --output=FILE".
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] != '-') {
            continue;
        }
        std::istringstream words(line.substr(start, line.find("  ", start) - start));
        for (std::string word; words >> word;) {
            if (word[0] == '-') {
                options.insert(word.substr(0, word.find_first_of(",=")));
            }
        }
    }
    return options;
}

// The options the manual's OPTIONS section lists: the bold words of each
// tagged paragraph's tag, roff's "\-" read as "-".
std::set<std::string> ManualOptions(const std::string& manual) {
    std::set<std::string> options;
    std::istringstream lines(manual.substr(manual.find(".SH OPTIONS")));
    std::string line;
    std::getline(lines, line);
    for (bool after_tp = false; std::getline(lines, line) && line.rfind(".SH", 0) != 0;) {
        for (std::size_t bold = 0;
             after_tp && (bold = line.find("\\fB", bold)) != std::string::npos;) {
            bold += 3;
            std::string option = line.substr(bold, line.find("\\f", bold) - bold);
            std::erase(option, '\\');
            options.insert(option);
        }
        after_tp = line == ".TP";
    }
    return options;
}

TEST(CliTest, HelpAndManualListTheSameOptions) {
    const std::set<std::string> help = HelpOptions(RunCli({"--help"}).out);
    EXPECT_EQ(help, (std::set<std::string>{"-o", "--output", "--svg", "-q", "--quiet", "--shape",
                                           "--shape-glob", "--list-shapes", "--watch", "-h",
                                           "--help", "--version", "--"}));
    EXPECT_EQ(ManualOptions(testing::ReadFileBytes(ASE2HEAT_MANUAL_PATH)), help);
}

// The manual as man shows it: each example message ends in one full stop.
TEST(CliTest, ManualRendersMessagesAsTheProgramWritesThem) {
    const std::string command = "nroff -man " + std::string(ASE2HEAT_MANUAL_PATH) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string page;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        page.append(buffer, n);
    }
    ASSERT_EQ(::pclose(pipe), 0) << page;
    // Bold text is shown by striking letters over: keep only what is seen.
    for (std::size_t at; (at = page.find('\b')) != std::string::npos;) {
        page.erase(at - 1, 2);
    }
    EXPECT_NE(page.find("File not found."), std::string::npos) << page;
    EXPECT_EQ(page.find("File not found.."), std::string::npos) << page;
}

// The usual ways of writing the options all mean the same thing.
TEST(CliTest, OptionsInEveryPosixAndLongForm) {
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    const std::vector<std::vector<std::string>> spellings = {{"-qo", out, kTrack},
                                                             {"-o" + out, "-q", kTrack},
                                                             {"--output=" + out, "--quiet", kTrack},
                                                             {"--output", out, "-q", kTrack},
                                                             {kTrack, "-qo", out}};
    for (const std::vector<std::string>& args : spellings) {
        std::filesystem::remove(out);
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << args[0];
        EXPECT_EQ(testing::ReadFileBytes(out), kTrackText) << args[0];
    }
}

// --help and --version fail like any other output does.
TEST(CliTest, HelpAndVersionReportWriteErrors) {
    for (const std::string option : {"--help", "--version"}) {
        const std::pair<CliRun, std::string> runs[] = {
            {{.stdout_path = "/dev/full"}, "No space left on device"},
            {{.close_stdout = true}, "Bad file descriptor"},
        };
        for (const auto& [run, reason] : runs) {
            const CliResult r = RunCli({option}, run);
            EXPECT_EQ(r.exit_code, 1) << option;
            EXPECT_EQ(r.err, "ase2heat-cli: standard output: Stream write error. " + reason + ".\n")
                << option;
        }
    }
}

TEST(CliTest, DashDashEndsOptions) {
    testing::TempDir dir;
    const std::string odd = dir / "-q";
    testing::WriteFileBytes(odd, "*SHAPE_VERTEX_KNOT 0 1 2\n");
    const CliResult r = RunCli({"--", odd});
    EXPECT_EQ(r.out, "vert(1,2,0)\r\n");
    EXPECT_EQ(r.err, "Vertex count : 1\n");
}

// A name that stands for an open descriptor is written through it, after
// what the shell already put there, never truncated or replaced.
TEST(CliTest, DescriptorNamesWriteThroughTheDescriptor) {
    const std::string relative =
        std::filesystem::path("/dev/fd/1").lexically_relative(std::filesystem::current_path());
    for (const std::string& name :
         {std::string("/dev/stdout"), std::string("/dev/fd/1"), std::string("/proc/self/fd/1"),
          std::string("/dev/fd/./1"), std::string("/dev//stdout"), std::string("/dev/./stdout"),
          std::string("/proc/self/../self/fd/1"), std::string("/proc/thread-self/fd/1"),
          "/proc/" + std::to_string(::getpid()) + "/../self/fd/1", relative}) {
        testing::TempDir dir;
        const std::string log = dir / "log.txt";
        testing::WriteFileBytes(log, "header\n");
        const CliResult appended =
            RunCli({"-q", "-o", name, kTrack}, {.stdout_path = log, .append_to_stdout = true});
        EXPECT_EQ(appended.exit_code, 0) << name << ": " << appended.err;
        EXPECT_EQ(appended.out, "header\n" + kTrackText) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(log));

        // { echo before; ase2heat-cli -o /dev/stdout ...; } > log
        const CliResult after_echo =
            RunCli({"-q", "-o", name, kTrack}, {.stdout_path = log, .stdout_prefix = "before\n"});
        EXPECT_EQ(after_echo.out, "before\n" + kTrackText) << name;
        EXPECT_EQ(testing::EntryCount(dir.path()), 1) << name;
    }
    const CliResult closed = RunCli({"-o", "/dev/fd/9", kTrack});
    EXPECT_EQ(closed.exit_code, 1);
    EXPECT_EQ(closed.err, "ase2heat-cli: Cannot create file \"/dev/fd/9\". Bad file descriptor.\n");
    // Spellings the kernel does not give a descriptor are not one: they
    // name no file there, and nothing reaches standard output.
    for (const std::string name : {"/dev/fd/01", "/dev/fd/+1", "/dev/fd/1 ", "/proc/self/fd/-1"}) {
        const CliResult r = RunCli({"-o", name, kTrack});
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_TRUE(r.err.starts_with("ase2heat-cli: Cannot create file \"" + name + "\". "))
            << r.err;
    }
}

// With standard input closed, the output file must not take its place and
// be read back as the input.
// In a PID namespace of its own that still sees the system's /proc (as
// unshare --pid --fork leaves it), the program's process number is not the
// one /proc/self names: /dev/stdout still writes through the descriptor,
// after what the shell put in the file.
TEST(CliTest, DescriptorNamesWriteThroughInAPidNamespace) {
    if (::geteuid() != 0 || std::system("unshare --pid --fork true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no PID namespace here (needs root and unshare)";
    }
    const CliResult r =
        RunCli({"-q", "-o", "/dev/stdout", kTrack}, {.stdout_prefix = "head\n",
                                                     .append_to_stdout = true,
                                                     .launcher = {"unshare", "--pid", "--fork"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "head\n" + kTrackText);
}

TEST(CliTest, ClosedStandardInputIsReportedNotReplaced) {
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    const CliResult r = RunCli({"-o", out, "-"}, {.close_stdin = true});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: standard input: I/O error 9.\n");
    EXPECT_EQ(testing::EntryCount(dir.path()), 0);
}

// The CLI converting from a pipe, started as a shell starts a program:
// every signal at its default but ignored, which it was started ignoring.
struct PipedCli {
    pid_t pid;
    int input;  // the pipe's writing end

    void Write(std::string_view bytes) const {
        ASSERT_EQ(::write(input, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Ends the input and waits for the CLI; gives its wait status.
    int Finish() const {
        ::close(input);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

PipedCli StartCliOnPipe(const std::vector<std::string>& args, const CliRun& run = {},
                        int ignored = 0) {
    int input[2];
    if (::pipe(input) != 0) {
        throw std::runtime_error("no pipe");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(input[1]);
        for (int signal = 1; signal < NSIG; ++signal) {
            std::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ExecCli(args, run, input[0], null, null);
    }
    ::close(input[0]);
    return {pid, input[1]};
}

// Waits until the CLI process has its new file open in folder: one
// without a name, which /proc shows as "#INODE (deleted)", or, where the
// filesystem has no such files, a hidden ".ase2heat-" one.
bool WaitForNewFile(pid_t pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int wait = 0; wait < 500; ++wait) {
        std::error_code ignored;
        for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
            const std::string name = std::filesystem::read_symlink(fd, ignored).string();
            if (name.starts_with(folder + "/#") || name.starts_with(folder + "/.ase2heat-")) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

const std::string kVertexLine = "*SHAPE_VERTEX_KNOT 0 1 2\n";

// Ended by any signal whose default action ends it while converting, the CLI
// removes its temporary file, leaves the old output as it was and ends by
// the signal.
TEST(CliTest, EndingSignalsRemoveTheTemporaryFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGRTMIN}) {
        testing::TempDir dir;
        const std::string out = dir / "out.txt";
        testing::WriteFileBytes(out, "old");
        const PipedCli cli = StartCliOnPipe({"-o", out, "-"});
        cli.Write(kVertexLine);
        // The converter is now waiting for more input, its new file open.
        EXPECT_TRUE(WaitForNewFile(cli.pid, dir.path().string())) << "signal " << signal;
        ::kill(cli.pid, signal);
        const int status = cli.Finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
        EXPECT_EQ(testing::EntryCount(dir.path()), 1) << "signal " << signal;
        EXPECT_EQ(testing::ReadFileBytes(out), "old");
    }

    // The file-size limit, reached by the new file itself.
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    testing::WriteFileBytes(out, "old");
    std::string many;
    for (int i = 0; i < 200000; ++i) {
        many += kVertexLine;
    }
    const CliResult limited =
        RunCli({"-q", "-o", out, "-"}, {.stdin_bytes = many, .file_size = 100 << 10});
    EXPECT_EQ(limited.signal, SIGXFSZ);
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
    EXPECT_EQ(testing::ReadFileBytes(out), "old");

    // Started ignoring a signal, as under nohup, the CLI goes on ignoring it.
    const PipedCli ignoring = StartCliOnPipe({"-o", out, "-"}, {}, SIGHUP);
    ignoring.Write(kVertexLine);
    EXPECT_TRUE(WaitForNewFile(ignoring.pid, dir.path().string()));
    ::kill(ignoring.pid, SIGHUP);
    const int status = ignoring.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testing::ReadFileBytes(out), "vert(1,2,0)\r\n");
}

TEST(CliTest, ReplacesAsACarefulToolDoes) {
    testing::TempDir dir;
    // Any name the system allows, however long.
    const std::string longest = dir / std::string(NAME_MAX, 'n');
    CliResult r = RunCli({"-q", "-o", longest, kTrack});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::ReadFileBytes(longest), kTrackText);
    std::filesystem::remove(longest);

    // A link to nothing yet: the file it points to is made, the link stays.
    const std::string link = dir / "link.txt";
    std::filesystem::create_symlink("made.txt", link);
    r = RunCli({"-q", "-o", link, kTrack});
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(testing::ReadFileBytes(dir / "made.txt"), kTrackText);
    EXPECT_EQ(testing::EntryCount(dir.path()), 2);
}

TEST(CliTest, ReplacementKeepsOwnerAndMode) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    testing::WriteFileBytes(out, "old");
    ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    EXPECT_EQ(RunCli({"-q", "-o", out, kTrack}).err, "");
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(testing::ReadFileBytes(out), kTrackText);
}

// What the user may write, and only that, is written, as with a shell's
// ">": checked as an ordinary user (root may write anything).
TEST(CliTest, PermissionsAreThoseOfAShellRedirect) {
    testing::TempDir dir;
    const CliRun as_user = AsOrdinaryUser(dir);
    const std::string track = dir / "track.ase";
    std::filesystem::copy_file(kTrack, track);

    // A file the user may not write, in a folder the user may write.
    const std::string locked = dir / "locked.txt";
    testing::WriteFileBytes(locked, "old");
    ::chmod(locked.c_str(), 0444);
    CliResult r = RunCli({"-q", "-o", locked, track}, as_user);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: Cannot create file \"" + locked + "\". Permission denied.\n");
    EXPECT_EQ(testing::ReadFileBytes(locked), "old");

    // A writable file in a folder that takes no new file: written in place.
    const std::string folder = dir / "read-only";
    std::filesystem::create_directory(folder);
    const std::string open_file = folder + "/out.txt";
    testing::WriteFileBytes(open_file, std::string(1000, 'o'));
    ::chmod(open_file.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    r = RunCli({"-q", "-o", open_file, track}, as_user);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::ReadFileBytes(open_file), kTrackText);

    // No file there yet: the message is about the file the user named.
    const std::string new_file = folder + "/new.txt";
    r = RunCli({"-q", "-o", new_file, track}, as_user);
    EXPECT_EQ(r.err, "ase2heat-cli: Cannot create file \"" + new_file + "\". Permission denied.\n");
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(testing::EntryCount(folder), 1);
}

// Where the folder takes no new file, the file is written in place, but
// only once every input has converted: a failed input, the output being
// one of the inputs, or a signal leaves the old file as it was.
TEST(CliTest, InPlaceWritesWaitForTheConversion) {
    testing::TempDir dir;
    const CliRun as_user = AsOrdinaryUser(dir);
    const std::string folder = dir / "read-only";
    std::filesystem::create_directory(folder);
    const std::string out = folder + "/out.txt";
    const std::string input = folder + "/a.ase";
    testing::WriteFileBytes(out, "old");
    std::filesystem::copy_file(kTrack, input);
    ::chmod(out.c_str(), 0666);
    ::chmod(input.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);

    CliResult r = RunCli({"-o", out, folder + "/missing.ase"}, as_user);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: " + folder + "/missing.ase: File not found.\n");
    EXPECT_EQ(testing::ReadFileBytes(out), "old");

    r = RunCli({"-o", input, input}, as_user);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "Vertex count : 6\n");
    EXPECT_EQ(testing::ReadFileBytes(input), kTrackText);

    // The new text waits in an unnamed file of the system's temporary folder.
    const PipedCli cli = StartCliOnPipe({"-o", out, "-"}, as_user);
    cli.Write(kVertexLine);
    EXPECT_TRUE(WaitForNewFile(cli.pid, std::filesystem::temp_directory_path().string()));
    ::kill(cli.pid, SIGTERM);
    const int status = cli.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(testing::ReadFileBytes(out), "old");

    // Shorter than the old text: the file is cut to the new length.
    testing::WriteFileBytes(out, std::string(1000, 'o'));
    r = RunCli({"-q", "-o", out, kTrack}, as_user);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::ReadFileBytes(out), kTrackText);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(testing::EntryCount(folder), 2);
}

// A new file takes the old one's place only when it can do so unchanged;
// otherwise the old file is overwritten and keeps its owner, its other
// names and its mount, as after a shell's ">".
TEST(CliTest, AFileThatCannotBeReplacedUnchangedIsOverwritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give files to other users";
    }
    testing::TempDir dir;
    const CliRun as_nobody = AsOrdinaryUser(dir);
    const std::string track = dir / "track.ase";
    std::filesystem::copy_file(kTrack, track);

    // Written by nobody through the group: root stays the owner.
    const std::string shared = dir / "shared.txt";
    testing::WriteFileBytes(shared, "old");
    ASSERT_EQ(::chown(shared.c_str(), 0, kNobody), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    EXPECT_EQ(RunCli({"-q", "-o", shared, track}, as_nobody).err, "");
    struct stat info {};
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(testing::ReadFileBytes(shared), kTrackText);

    // Both names of a file with two see the new text.
    const std::string first = dir / "first.txt";
    const std::string second = dir / "second.txt";
    testing::WriteFileBytes(first, "old");
    std::filesystem::create_hard_link(first, second);
    EXPECT_EQ(RunCli({"-q", "-o", first, track}).err, "");
    EXPECT_EQ(testing::ReadFileBytes(second), kTrackText);

    // Another user's file that everyone may write, in a sticky folder such
    // as /tmp, where nobody may not rename over it.
    const std::string sticky = dir / "sticky";
    std::filesystem::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string root_file = sticky + "/root.txt";
    testing::WriteFileBytes(root_file, "old");
    ASSERT_EQ(::chmod(root_file.c_str(), 0666), 0);
    const CliResult r = RunCli({"-q", "-o", root_file, track}, as_nobody);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::ReadFileBytes(root_file), kTrackText);
    EXPECT_EQ(testing::EntryCount(sticky), 1);

    // A file mounted over another name, which no rename may replace.
    const std::string source = dir / "source.txt";
    const std::string mounted = dir / "mounted.txt";
    testing::WriteFileBytes(source, "old");
    testing::WriteFileBytes(mounted, "");
    if (::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    }
    const CliResult bound = RunCli({"-q", "-o", mounted, track});
    ::umount2(mounted.c_str(), MNT_DETACH);
    EXPECT_EQ(bound.err, "");
    EXPECT_EQ(testing::ReadFileBytes(source), kTrackText);
}

TEST(CliTest, ALoopOfLinksIsRefused) {
    testing::TempDir dir;
    std::filesystem::create_symlink("b", dir / "a");
    std::filesystem::create_symlink("a", dir / "b");
    const CliResult r = RunCli({"-o", dir / "a", kTrack});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: Cannot create file \"" + (dir / "a") +
                         "\". Too many levels of symbolic links.\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "a"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "b"));
    EXPECT_EQ(testing::EntryCount(dir.path()), 2);
}

// As `cat big missing > out` would: the lines of the inputs before the one
// that failed all reach standard output, then the error.
TEST(CliTest, LinesConvertedBeforeAFailingInputReachStandardOutput) {
    testing::TempDir dir;
    const std::string big = dir / "big.ase";
    std::string ase;
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        ase += "*SHAPE_VERTEX_KNOT " + std::to_string(i) + " " + std::to_string(i) + " 2\n";
        text += "vert(" + std::to_string(i) + ",2,0)\r\n";
    }
    testing::WriteFileBytes(big, ase);
    const CliResult r = RunCli({big, dir / "missing.ase"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.size(), text.size());
    EXPECT_TRUE(r.out == text);
    EXPECT_EQ(r.err, "ase2heat-cli: " + (dir / "missing.ase") + ": File not found.\n");
}

// --svg draws the shape of every input together, beside the usual output,
// and replaces its file as -o does: not at all when an input fails.
TEST(CliTest, SvgPictureOfAllInputs) {
    testing::TempDir dir;
    const std::string svg = dir / "shape.svg";
    testing::WriteFileBytes(svg, "old");
    const CliResult failed = RunCli({"--svg", svg, kTrack, dir / "missing.ase"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(testing::ReadFileBytes(svg), "old");

    const CliResult r = RunCli({"-q", "--svg=" + svg, kTrack, "-"},
                               {.stdin_bytes = "*SHAPE_VERTEX_KNOT 0 250 250 0\n"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kTrackText + "vert(250,250,0)\r\n");
    const std::string picture = testing::ReadFileBytes(svg);
    EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
    // Six points of the track and the one from standard input, joined as
    // the game joins them: each shape its own path, the steps between
    // them (to the point of no shape too) dashed jumps.
    std::size_t steps = 0;
    for (std::size_t path = 0; (path = picture.find("d=\"M", path)) != std::string::npos;) {
        const std::string d = picture.substr(path, picture.find('"', path + 3) - path);
        steps += static_cast<std::size_t>(std::count(d.begin(), d.end(), 'L'));
        path += d.size();
    }
    EXPECT_EQ(steps, 6u) << picture;
    std::size_t jumps = 0;
    for (std::size_t at = 0; (at = picture.find("class=\"jump\"", at)) != std::string::npos; ++at) {
        ++jumps;
    }
    EXPECT_EQ(jumps, 2u);
    EXPECT_NE(picture.find("<title>Line01</title>"), std::string::npos);
    EXPECT_NE(picture.find("<title>Line02</title>"), std::string::npos);
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);

    const CliResult nothing = RunCli({"-q", "--svg", svg, "-"}, {.stdin_bytes = "*MESH 1 2 3\n"});
    EXPECT_EQ(nothing.exit_code, 0);
    EXPECT_EQ(testing::ReadFileBytes(svg).find("<path"), std::string::npos);
}

// A small filesystem mounted for a test, unmounted afterwards: by default
// ext2, which has no room to reserve (fallocate), as many filesystems have
// none; or btrfs, which copies every block it writes anew.
class Ext2Mount {
  public:
    enum class Kind { kExt2, kBtrfs };

    explicit Ext2Mount(const testing::TempDir& dir, Kind kind = Kind::kExt2)
        : image_(dir / "disk.img"), folder_(dir / "disk") {
        std::filesystem::create_directory(folder_);
        // btrfs takes no less than about 110 MiB.
        const std::string make =
            kind == Kind::kExt2 ? "truncate -s 4M " + image_ + " && mkfs.ext2 -q -m 0 " + image_
                                : "truncate -s 128M " + image_ + " && mkfs.btrfs -q " + image_;
        const std::string mount = make + " >/dev/null 2>&1 && mount -o loop " + image_ + " " +
                                  folder_ + " >/dev/null 2>&1";
        mounted_ = ::geteuid() == 0 && std::system(mount.c_str()) == 0;
    }
    ~Ext2Mount() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    std::string operator/(const std::string& name) const { return folder_ + "/" + name; }
    // Fills the disk until about left bytes are free.
    void FillLeaving(std::uintmax_t left) const {
        const std::string filler = *this / "filler";
        std::filesystem::remove(filler);
        std::ofstream(filler).close();
        // The filesystem's own blocks for the filler take room too: grow
        // or shrink it until about left bytes are free.
        for (int round = 0; round < 8; ++round) {
            ::sync();
            const std::uintmax_t free = std::filesystem::space(folder_).available;
            const std::uintmax_t size = std::filesystem::file_size(filler);
            if (free > left + 4096) {
                const int fd = ::open(filler.c_str(), O_WRONLY);
                ::posix_fallocate(fd, static_cast<off_t>(size), static_cast<off_t>(free - left));
                ::close(fd);
            } else if (free < left) {
                std::filesystem::resize_file(filler, size - std::min(size, left - free));
            } else {
                return;
            }
        }
    }

  private:
    std::string image_;
    std::string folder_;
    bool mounted_ = false;
};

// Tests on an ext2 disk of their own, skipped where none can be mounted.
class FullDiskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!disk.mounted()) {
            GTEST_SKIP() << "no loop mount here (needs root and mkfs.ext2)";
        }
    }

    testing::TempDir dir;
    Ext2Mount disk{dir};
};

std::string VertexLines(int count, std::string* text = nullptr) {
    std::string ase;
    for (int i = 0; i < count; ++i) {
        ase += "*SHAPE_VERTEX_KNOT 0 -1234.567890 9876.543210 0\n";
        if (text != nullptr) {
            *text += "vert(-1234.567890,9876.543210,0)\r\n";
        }
    }
    return ase;
}

// A full disk during an overwrite leaves the old bytes, on a filesystem
// that cannot reserve room: the new tail does not fit, and the old part is
// never touched. Both for a file with a second name (overwritten to keep
// it one file) and for an ordinary user whose folder takes no new file.
TEST_F(FullDiskTest, NeverTouchesTheOldFile) {
    const std::string big = dir / "big.ase";
    testing::WriteFileBytes(big, VertexLines(40000));  // 1.36 MB of output
    const std::string old(300000, 'o');
    const std::string out = disk / "out.txt";
    testing::WriteFileBytes(out, old);
    std::filesystem::create_hard_link(out, disk / "other.txt");
    disk.FillLeaving(1600000);
    CliResult r = RunCli({"-q", big, "-o", out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: " + out + ": Stream write error. No space left on device.\n");
    EXPECT_TRUE(testing::ReadFileBytes(out) == old);
    EXPECT_TRUE(testing::ReadFileBytes(disk / "other.txt") == old);

    const std::string locked = disk / "locked";
    std::filesystem::create_directory(locked);
    const std::string mine = locked + "/out.txt";
    std::filesystem::remove(disk / "other.txt");
    std::filesystem::rename(out, mine);
    ::chmod(mine.c_str(), 0666);
    ::chmod(locked.c_str(), 0555);
    disk.FillLeaving(600000);
    const CliRun as_user = AsOrdinaryUser(dir);
    std::filesystem::permissions(big, std::filesystem::perms::all);
    r = RunCli({"-q", big, "-o", mine}, as_user);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: " + mine + ": Stream write error. No space left on device.\n");
    EXPECT_TRUE(testing::ReadFileBytes(mine) == old);
}

// On a filesystem that copies on write, writing over the old bytes needs
// room for them again, besides the spool's own: an overwrite that cannot
// have both is refused before the old bytes are touched.
TEST(CliTest, ANearlyFullBtrfsKeepsTheOldFile) {
    testing::TempDir dir;
    const Ext2Mount disk(dir, Ext2Mount::Kind::kBtrfs);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no btrfs loop mount here (needs root and mkfs.btrfs)";
    }
    const std::string big = dir / "big.ase";
    std::string text;
    testing::WriteFileBytes(big, VertexLines(120000, &text));  // 4.1 MB of output
    const std::string old(4 << 20, 'o');
    const std::string out = disk / "out.txt";
    for (const std::uintmax_t left : {std::uintmax_t{6} << 20, std::uintmax_t{16} << 20}) {
        testing::WriteFileBytes(out, old);
        std::filesystem::remove(disk / "other.txt");
        std::filesystem::create_hard_link(out, disk / "other.txt");  // overwritten, not replaced
        disk.FillLeaving(left);
        const CliResult r = RunCli({"-q", big, "-o", out});
        if (left < (8 << 20)) {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err,
                      "ase2heat-cli: " + out + ": Stream write error. No space left on device.\n");
            EXPECT_TRUE(testing::ReadFileBytes(out) == old);
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(testing::ReadFileBytes(out) == text);
        }
        EXPECT_TRUE(testing::ReadFileBytes(disk / "other.txt") == testing::ReadFileBytes(out));
    }
}

// Folders nested deeper than a path the system takes (PATH_MAX): a shell's
// ">" still writes a file there by a short name, and so does the CLI, new
// or replaced, and a picture beside it.
TEST(CliTest, AFolderDeeperThanAPathWorksAsWithAShell) {
    testing::TempDir dir;
    std::vector<int> folders = {::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY)};
    const std::string name(200, 'd');
    while (folders.size() * (name.size() + 1) <= PATH_MAX + name.size()) {
        ASSERT_EQ(::mkdirat(folders.back(), name.c_str(), 0700), 0);
        folders.push_back(::openat(folders.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(folders.back(), 0);
    }
    const int deepest = folders.back();
    for (const bool exists : {false, true}) {
        const CliResult r = RunCli({"-q", "-o", "out.txt", "--svg", "../pic.svg", kTrack},
                                   {.working_folder = deepest});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const int out = ::openat(deepest, "out.txt", O_RDONLY);
        std::string text(4096, '\0');
        text.resize(
            static_cast<std::size_t>(std::max<ssize_t>(::read(out, text.data(), text.size()), 0)));
        ::close(out);
        EXPECT_EQ(text, kTrackText) << exists;
        EXPECT_EQ(::faccessat(folders[folders.size() - 2], "pic.svg", F_OK, 0), 0);
    }
    // Removed by hand: a path to them is too long to remove them by.
    ::unlinkat(deepest, "out.txt", 0);
    ::unlinkat(folders[folders.size() - 2], "pic.svg", 0);
    for (std::size_t i = folders.size() - 1; i > 0; --i) {
        ::close(folders[i]);
        ::unlinkat(folders[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    ::close(folders.front());
}

// A FIFO whose writer comes later is waited for, as cat waits.
TEST(CliTest, AFifoInputWaitsForItsWriter) {
    testing::TempDir dir;
    const std::string fifo = dir / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Without waiting: a CLI that did not wait has no reader left.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        const std::string ase = testing::ReadFileBytes(kTrack);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            EXPECT_EQ(::write(fd, ase.data(), ase.size()), static_cast<ssize_t>(ase.size()));
            ::close(fd);
        }
    });
    const CliResult r = RunCli({fifo, "-o", dir / "out.txt"});
    writer.join();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "Vertex count : 6\n");
    EXPECT_EQ(testing::ReadFileBytes(dir / "out.txt"), kTrackText);
}

// -o and --svg that lead to one file are refused before anything is
// written: the picture would take the lines' place.
TEST(CliTest, OutputAndPictureNamingOneFileAreRefused) {
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    testing::WriteFileBytes(out, "old");
    std::filesystem::create_symlink("out.txt", dir / "link");
    std::filesystem::create_hard_link(out, dir / "hard");
    const std::string dotted = (dir.path() / "." / "out.txt").string();
    for (const auto& [output, svg] :
         {std::pair{out, out}, std::pair{out, dir / "link"}, std::pair{dir / "hard", out},
          std::pair{dotted, out}, std::pair{dir / "new", dir / "./new"}}) {
        const CliResult r = RunCli({"-o", output, "--svg", svg, kTrack});
        EXPECT_EQ(r.exit_code, 1) << output << " " << svg;
        EXPECT_EQ(r.err,
                  "ase2heat-cli: " + svg + ": Names the same file as the output " + output + ".\n");
        EXPECT_EQ(testing::ReadFileBytes(out), "old");
        EXPECT_EQ(testing::EntryCount(dir.path()), 3);
    }

    // Two devices are not one file to protect; one FIFO would mix them.
    EXPECT_EQ(RunCli({"-q", "-o", "/dev/null", "--svg", "/dev/null", kTrack}).exit_code, 0);
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // so a writer never waits
    EXPECT_EQ(RunCli({"-q", "-o", fifo, "--svg", fifo, kTrack}).exit_code, 1);
    ::close(reader);
    // A name that leads nowhere is the usual error, not a crash.
    std::filesystem::create_symlink("loop", dir / "loop");
    const CliResult loop = RunCli({"-q", "-o", dir / "new", "--svg", dir / "loop", kTrack});
    EXPECT_EQ(loop.exit_code, 1);
    EXPECT_EQ(loop.err, "ase2heat-cli: Cannot create file \"" + (dir / "loop") +
                            "\". Too many levels of symbolic links.\n");
    // One new file reached through a folder mounted twice.
    const std::string bound = dir / "bound";
    std::filesystem::create_directory(bound);
    if (::geteuid() == 0 &&
        ::mount(dir.path().c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0) {
        const CliResult twice = RunCli({"-q", "-o", dir / "new", "--svg", bound + "/new", kTrack});
        ::umount2(bound.c_str(), MNT_DETACH);
        EXPECT_EQ(twice.exit_code, 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "new"));
    }
}

// Both outputs are written in full before either takes its place: a
// picture that cannot be written leaves the lines' old file as it was.
// Descriptors the program opened itself are not the caller's to name.
TEST(CliTest, OutputAndPictureArePutInPlaceTogether) {
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    testing::WriteFileBytes(out, "old");
    CliResult r = RunCli({"-o", out, "--svg", "/dev/full", kTrack});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: /dev/full: Stream write error. No space left on device.\n");
    EXPECT_EQ(testing::ReadFileBytes(out), "old");
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
    // The program holds a closed standard input's number with a file of its own.
    r = RunCli({"-o", "/dev/fd/0", kTrack}, {.close_stdin = true});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: Cannot create file \"/dev/fd/0\". Bad file descriptor.\n");
    for (const std::string fd : {"3", "4", "5"}) {
        r = RunCli({"-o", out, "--svg", "/dev/fd/" + fd, kTrack});
        EXPECT_EQ(r.exit_code, 1) << fd;
        EXPECT_EQ(r.err, "ase2heat-cli: Cannot create file \"/dev/fd/" + fd +
                             "\". Bad file descriptor.\n");
        EXPECT_EQ(testing::ReadFileBytes(out), "old");
        EXPECT_EQ(testing::EntryCount(dir.path()), 1);
    }
}

// A picture's name that becomes a folder while the inputs convert fails
// the picture's rename, after the lines' file was put in place: that file
// is put back as it was, new or old.
TEST(CliTest, APictureThatCannotTakeItsPlaceLeavesTheLinesAsTheyWere) {
    for (const bool old_files : {false, true}) {
        testing::TempDir dir;
        const std::string out = dir / "out.txt";
        const std::string svg = dir / "pic.svg";
        if (old_files) {
            testing::WriteFileBytes(out, "old");
            testing::WriteFileBytes(svg, "old picture");
        }
        const PipedCli cli = StartCliOnPipe({"-q", "-o", out, "--svg", svg, "-"});
        cli.Write(kVertexLine);
        EXPECT_TRUE(WaitForNewFile(cli.pid, dir.path().string()));
        std::filesystem::remove(svg);
        std::filesystem::create_directory(svg);
        const int status = cli.Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << old_files;
        if (old_files) {
            EXPECT_EQ(testing::ReadFileBytes(out), "old");
        } else {
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        EXPECT_EQ(testing::EntryCount(dir.path()), old_files ? 2 : 1) << old_files;
    }
}

std::string Command(const std::string& command) {
    std::string text;
    FILE* const pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, n);
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return text;
}

// A file's ACL as getfacl lists it, without the file's name.
// A small exFAT filesystem, which compares names blind to case, mounted
// for a test by the kernel or through FUSE (exfat-fuse, which gives a file
// another inode number under each spelling); unmounted afterwards.
class ExfatMount {
  public:
    explicit ExfatMount(const testing::TempDir& dir)
        : image_(dir / "exfat.img"), folder_(dir / "exfat") {
        std::filesystem::create_directory(folder_);
        const std::string make =
            "truncate -s 8M " + image_ + " && mkfs.exfat " + image_ + " >/dev/null 2>&1";
        if (::geteuid() != 0 || std::system(make.c_str()) != 0) {
            return;
        }
        const std::string kernel =
            "mount -t exfat -o loop " + image_ + " " + folder_ + " >/dev/null 2>&1";
        mounted_ = std::system(kernel.c_str()) == 0;
        if (!mounted_) {
            loop_ = Command("losetup -f --show " + image_ + " 2>/dev/null");
            while (!loop_.empty() && loop_.back() == '\n') {
                loop_.pop_back();
            }
            const std::string fuse =
                "mount.exfat-fuse " + loop_ + " " + folder_ + " >/dev/null 2>&1";
            mounted_ = !loop_.empty() && std::system(fuse.c_str()) == 0;
        }
    }
    ~ExfatMount() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
        if (!loop_.empty()) {
            std::system(("losetup -d " + loop_ + " 2>/dev/null").c_str());
        }
    }
    bool mounted() const { return mounted_; }
    std::string operator/(const std::string& name) const { return folder_ + "/" + name; }
    const std::string& folder() const { return folder_; }

  private:
    std::string image_;
    std::string folder_;
    std::string loop_;
    bool mounted_ = false;
};

// On a filesystem blind to case, -o and --svg names that differ only in
// case are one file, new or not, and are refused before anything is
// written; names that are two files there still work.
TEST(CliTest, NamesOneFileOnlyToACaseBlindFilesystemAreRefused) {
    testing::TempDir dir;
    const ExfatMount disk(dir);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no exFAT filesystem here (needs root, loop devices, mkfs.exfat and the "
                        "kernel's exfat or mount.exfat-fuse)";
    }
    std::filesystem::create_directory(disk / "Sub");
    const struct {
        std::string output, svg;
        const char* old;  // the output's old text, or none
    } cases[] = {
        {disk / "Track.txt", disk / "TRACK.TXT", nullptr},
        {disk / "Track.txt", disk / "track.txt", "old"},
        {disk / "Sub/a.txt", disk / "SUB/A.TXT", nullptr},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(disk / "Track.txt");
        std::filesystem::remove(disk / "Sub/a.txt");
        if (c.old != nullptr) {
            testing::WriteFileBytes(c.output, c.old);
        }
        const CliResult r = RunCli({"-q", "-o", c.output, "--svg", c.svg, kTrack});
        EXPECT_EQ(r.exit_code, 1) << c.svg;
        EXPECT_EQ(r.err, "ase2heat-cli: " + c.svg + ": Names the same file as the output " +
                             c.output + ".\n");
        if (c.old != nullptr) {
            EXPECT_EQ(testing::ReadFileBytes(c.output), c.old);
        } else {
            EXPECT_FALSE(std::filesystem::exists(c.output)) << c.output;
        }
        EXPECT_EQ(testing::EntryCount(disk.folder()), c.old != nullptr ? 2 : 1) << c.svg;
        EXPECT_EQ(testing::EntryCount(disk / "Sub"), 0) << c.svg;
    }
    const CliResult two =
        RunCli({"-q", "-o", disk / "Sub/a.txt", "--svg", disk / "SUB/b.svg", kTrack});
    EXPECT_EQ(two.exit_code, 0) << two.err;
    EXPECT_EQ(testing::ReadFileBytes(disk / "Sub/a.txt"), kTrackText);
    EXPECT_EQ(testing::EntryCount(disk / "Sub"), 2);
}

std::string Acl(const std::string& file) {
    return Command("getfacl -c " + file + " 2>/dev/null");
}

// A replaced file keeps its ACL, its extended attributes and its inode
// flags, so that whoever the ACL lets write it still may.
TEST(CliTest, AReplacedFileKeepsItsAclAttributesAndFlags) {
    if (::geteuid() != 0 || std::system("command -v setfacl >/dev/null") != 0) {
        GTEST_SKIP() << "needs root and setfacl";
    }
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    testing::WriteFileBytes(out, "old");
    ::chmod(out.c_str(), 0644);
    ASSERT_EQ(std::system(("setfacl -m user:nobody:rw,group::r,mask::rw " + out).c_str()), 0);
    ASSERT_EQ(::setxattr(out.c_str(), "user.keep", "yes", 3, 0), 0);
    const std::string acl = Acl(out);
    const CliResult r = RunCli({"-q", "-o", out, kTrack});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::ReadFileBytes(out), kTrackText);
    EXPECT_EQ(Acl(out), acl);
    char value[8] = {};
    EXPECT_EQ(::getxattr(out.c_str(), "user.keep", value, sizeof value), 3);
    EXPECT_STREQ(value, "yes");
    // nobody may still write it, through the ACL.
    const CliRun as_nobody = AsOrdinaryUser(dir);
    EXPECT_EQ(RunCli({"-q", "-o", out, kTrack}, as_nobody).err, "");

    // An inode flag set with chattr, here "no dump".
    const std::string flagged = dir / "flagged.txt";
    testing::WriteFileBytes(flagged, "old");
    const int fd = ::open(flagged.c_str(), O_RDONLY);
    unsigned flags = 0;
    const bool settable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                          (flags |= FS_NODUMP_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(fd);
    if (!settable) {
        GTEST_SKIP() << "no inode flags on this filesystem";
    }
    EXPECT_EQ(RunCli({"-q", "-o", flagged, kTrack}).err, "");
    EXPECT_EQ(testing::ReadFileBytes(flagged), kTrackText);
    EXPECT_NE(Command("lsattr " + flagged).find('d'), std::string::npos);
}

// A new file gets what a shell's ">" gives it, in a folder with a default
// ACL too.
// A user who may not administer the system cannot see a file's trusted.*
// attributes, so cannot tell whether a new file could take its place with
// all of them: the file is written over instead, and keeps them.
TEST(CliTest, AttributesTheUserCannotSeeAreKept) {
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    testing::WriteFileBytes(out, "old");
    if (::geteuid() != 0 || ::setxattr(out.c_str(), "trusted.keep", "yes", 3, 0) != 0) {
        GTEST_SKIP() << "no trusted.* attributes here (needs root and a filesystem with them)";
    }
    ASSERT_EQ(::chown(out.c_str(), kNobody, kNobody), 0);
    const CliResult r = RunCli({"-q", "-o", out, kTrack}, AsOrdinaryUser(dir));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testing::ReadFileBytes(out), kTrackText);
    char value[8] = {};
    EXPECT_EQ(::getxattr(out.c_str(), "trusted.keep", value, sizeof value), 3);
    EXPECT_STREQ(value, "yes");
    EXPECT_EQ(testing::EntryCount(dir.path()), 2);  // and the program's copy
}

TEST(CliTest, ANewFileGetsTheFoldersDefaultAcl) {
    if (std::system("command -v setfacl >/dev/null") != 0) {
        GTEST_SKIP() << "needs setfacl";
    }
    testing::TempDir dir;
    const std::string folder = dir / "shared";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rwx,g::rwx " + folder).c_str()), 0);
    const std::string by_shell = folder + "/shell.txt";
    ASSERT_EQ(std::system(("umask 022; : > " + by_shell).c_str()), 0);
    const mode_t before = ::umask(022);
    const CliResult r = RunCli({"-q", "-o", folder + "/out.txt", kTrack});
    ::umask(before);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Acl(folder + "/out.txt"), Acl(by_shell));
    EXPECT_NE(Acl(by_shell).find("mask::rw-"), std::string::npos) << Acl(by_shell);
}

// In a sticky folder that everyone may write, such as /tmp, a link is
// followed only when it is the user's or the folder owner's: anyone could
// have planted it there to point at a file of the user's.
TEST(CliTest, LinksPlantedInASharedFolderAreNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the planted link must belong to another user";
    }
    testing::TempDir dir;
    const std::string precious = dir / "precious.txt";
    testing::WriteFileBytes(precious, "root's");
    ::chmod(precious.c_str(), 0600);
    const std::string shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string planted = shared + "/out.txt";
    std::filesystem::create_symlink(precious, planted);
    ASSERT_EQ(::lchown(planted.c_str(), kNobody, kNobody), 0);
    const CliResult r = RunCli({"-q", "-o", planted, kTrack});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: Cannot create file \"" + planted + "\". Permission denied.\n");
    EXPECT_EQ(testing::ReadFileBytes(precious), "root's");
    EXPECT_TRUE(std::filesystem::is_symlink(planted));

    // Nor through a planted link to a folder, anywhere in the name.
    const std::string folder_link = shared + "/folder";
    std::filesystem::create_symlink(dir.path(), folder_link);
    ASSERT_EQ(::lchown(folder_link.c_str(), kNobody, kNobody), 0);
    const CliResult through = RunCli({"-q", "-o", folder_link + "/precious.txt", kTrack});
    EXPECT_EQ(through.exit_code, 1);
    EXPECT_EQ(testing::ReadFileBytes(precious), "root's");

    // The user's own link there is followed.
    ASSERT_EQ(::lchown(planted.c_str(), 0, 0), 0);
    EXPECT_EQ(RunCli({"-q", "-o", planted, kTrack}).err, "");
    EXPECT_EQ(testing::ReadFileBytes(precious), kTrackText);
}

// The same rule for an ordinary user, as modders run the program: there
// only the user's own links and the folder owner's are followed. Run as
// root, the user, the folder's owner and root are one, so a rule that
// took root's links for the user's would pass above; here all three differ.
TEST(CliTest, LinksPlantedInASharedFolderAreNotFollowedForAnOrdinaryUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the planted links must belong to other users than the one running it";
    }
    testing::TempDir dir;
    const CliRun as_user = AsOrdinaryUser(dir);
    constexpr uid_t kFolderOwner = 65533, kStranger = 65532;
    const std::string shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), kFolderOwner, kFolderOwner), 0);
    ::chmod(shared.c_str(), 01777);
    const std::string mine = dir / "mine.txt";
    const struct {
        const char* whose;
        uid_t owner;
        bool followed;
    } cases[] = {
        {"the user's own link", kNobody, true},
        {"the folder owner's link", kFolderOwner, true},
        {"root's link", 0, false},
        {"another user's link", kStranger, false},
    };
    for (const auto& c : cases) {
        testing::WriteFileBytes(mine, "the user's");
        ASSERT_EQ(::chown(mine.c_str(), kNobody, kNobody), 0);
        ::chmod(mine.c_str(), 0600);
        const std::string link = shared + "/out.txt";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(mine, link);
        ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
        const CliResult r = RunCli({"-q", "-o", link, kTrack}, as_user);
        if (c.followed) {
            EXPECT_EQ(r.err, "") << c.whose;
            EXPECT_EQ(testing::ReadFileBytes(mine), kTrackText) << c.whose;
        } else {
            EXPECT_EQ(r.exit_code, 1) << c.whose;
            EXPECT_EQ(r.err,
                      "ase2heat-cli: Cannot create file \"" + link + "\". Permission denied.\n")
                << c.whose;
            EXPECT_EQ(testing::ReadFileBytes(mine), "the user's") << c.whose;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.whose;
    }
}

// SIGKILL, which no program can catch, leaves nothing beside the output:
// the new file has no name until it is complete. A folder renamed while
// the output is written still gets it, and nothing else.
TEST(CliTest, NothingIsLeftBehindByAKillOrAMovedFolder) {
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    testing::WriteFileBytes(out, "old");
    const PipedCli killed = StartCliOnPipe({"-q", "-o", out, "-"});
    killed.Write(kVertexLine);
    EXPECT_TRUE(WaitForNewFile(killed.pid, dir.path().string()));
    ::kill(killed.pid, SIGKILL);
    killed.Finish();
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
    EXPECT_EQ(testing::ReadFileBytes(out), "old");

    const std::string folder = dir / "folder";
    std::filesystem::create_directory(folder);
    const PipedCli moved = StartCliOnPipe({"-q", "-o", folder + "/out.txt", "-"});
    moved.Write(kVertexLine);
    EXPECT_TRUE(WaitForNewFile(moved.pid, folder));
    std::filesystem::rename(folder, dir / "moved");
    const int status = moved.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testing::ReadFileBytes(dir / "moved/out.txt"), "vert(1,2,0)\r\n");
    EXPECT_EQ(testing::EntryCount(dir / "moved"), 1);
}

// A temporary folder that fails is named in the message, not blamed on
// the output.
TEST(CliTest, AFailingTemporaryFolderIsNamed) {
    testing::TempDir dir;
    CliRun as_user = AsOrdinaryUser(dir);
    const std::string folder = dir / "read-only";
    std::filesystem::create_directory(folder);
    const std::string out = folder + "/out.txt";
    testing::WriteFileBytes(out, "old");
    ::chmod(out.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    as_user.tmpdir = dir / "missing";
    const CliResult r = RunCli({"-o", out, kTrack}, as_user);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: Cannot create file \"" + out + "\". Temporary folder \"" +
                         (dir / "missing") + "\": No such file or directory.\n");
    EXPECT_EQ(testing::ReadFileBytes(out), "old");

    // The points of a large picture wait there too.
    const std::string big = dir / "big.ase";
    std::string text;
    testing::WriteFileBytes(big, VertexLines(5000, &text));
    const CliResult picture =
        RunCli({"-q", "--svg", dir / "shape.svg", big}, {.tmpdir = dir / "missing"});
    EXPECT_EQ(picture.exit_code, 1);
    EXPECT_EQ(picture.err, "ase2heat-cli: " + (dir / "shape.svg") +
                               ": Cannot create a temporary file. Temporary folder \"" +
                               (dir / "missing") + "\": No such file or directory.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "shape.svg"));
    // The lines converted before it reach standard output, as cat would leave them.
    EXPECT_TRUE(text.starts_with(picture.out));
    EXPECT_GT(picture.out.size(), 0u);
}

// A second output that fails while it is put in place leaves the first
// as it was too: an overwrite's new tail is added when the output is
// finished, before either takes its place, and taken away again after.
TEST_F(FullDiskTest, APictureThatDoesNotFitLeavesTheLinesOldFile) {
    // Points in a ring: a picture of some size.
    const std::string ring = dir / "ring.ase";
    std::string ase;
    for (int i = 0; i < 2000; ++i) {
        ase += "*SHAPE_VERTEX_KNOT 0 " + std::to_string(std::lround(1000 * std::cos(i * 0.01))) +
               " " + std::to_string(std::lround(1000 * std::sin(i * 0.01))) + "\n";
    }
    testing::WriteFileBytes(ring, ase);
    const std::string keep = dir / "keep.txt";
    testing::WriteFileBytes(keep, "OLD\n");
    const std::string picture = disk / "pic.svg";
    ASSERT_EQ(RunCli({"-q", ring, "--svg", picture}).exit_code, 0);
    const std::uintmax_t picture_size = std::filesystem::file_size(picture);
    testing::WriteFileBytes(picture, "OLD SVG\n");
    std::filesystem::create_hard_link(picture, disk / "pic2.svg");  // overwritten, not renamed
    // Room for the spool, not for the picture's tail as well.
    disk.FillLeaving(picture_size * 3 / 2);
    ASSERT_GT(std::filesystem::space(disk / "").available, picture_size + 4096);
    const CliResult r = RunCli({"-q", ring, "-o", keep, "--svg", picture});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "ase2heat-cli: " + picture + ": Stream write error. No space left on device.\n");
    EXPECT_EQ(testing::ReadFileBytes(keep), "OLD\n");
    EXPECT_EQ(testing::ReadFileBytes(picture), "OLD SVG\n");
    EXPECT_EQ(testing::EntryCount(dir.path()), 4);  // the image, its folder, ring.ase, keep.txt
}

// A temporary folder that fills up while the output waits in it is named.
TEST(CliTest, AFullTemporaryFolderIsNamed) {
    testing::TempDir dir;
    const std::string small = dir / "small";
    std::filesystem::create_directory(small);
    if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs mount here";
    }
    CliRun as_user = AsOrdinaryUser(dir);
    ::chmod(small.c_str(), 01777);
    as_user.tmpdir = small;
    const std::string folder = dir / "read-only";
    std::filesystem::create_directory(folder);
    const std::string out = folder + "/out.txt";
    testing::WriteFileBytes(out, "old");
    ::chmod(out.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    const std::string big = dir / "big.ase";
    testing::WriteFileBytes(big, VertexLines(40000));
    ::chmod(big.c_str(), 0644);
    const CliResult r = RunCli({"-q", big, "-o", out}, as_user);
    // The points of a large picture wait there too.
    const std::string picture = dir / "picture.svg";
    const CliResult drawn = RunCli({"-q", big, "--svg", picture}, {.tmpdir = small});
    ::umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(drawn.exit_code, 1);
    EXPECT_EQ(drawn.err, "ase2heat-cli: " + picture + ": Stream write error. Temporary folder \"" +
                             small + "\": No space left on device.\n");
    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_GT(drawn.out.size(), 0u);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: " + out + ": Stream write error. Temporary folder \"" + small +
                         "\": No space left on device.\n");
    EXPECT_EQ(testing::ReadFileBytes(out), "old");
}

// A folder that only takes new names (chattr +a) gets the file without a
// second name left in it: a new file is linked straight to its name, an
// old one is written in place.
TEST(CliTest, AnAppendOnlyFolderKeepsNothingElse) {
    // With /proc, and without it (a mount namespace without /proc), where
    // an unnamed file cannot be given a name.
    const std::vector<std::string> without_proc = {"unshare", "--mount", "sh", "-c",
                                                   "umount -l /proc && exec \"$0\" \"$@\""};
    for (const bool proc : {true, false}) {
        testing::TempDir dir;
        const std::string folder = dir / "append-only";
        std::filesystem::create_directory(folder);
        testing::WriteFileBytes(folder + "/old.txt", "old");
        if (::geteuid() != 0 ||
            std::system(("chattr +a " + folder + " 2>/dev/null").c_str()) != 0) {
            GTEST_SKIP() << "chattr +a needs root and a filesystem with inode flags";
        }
        if (!proc && (testing::kSanitized ||
                      std::system("unshare --mount sh -c 'umount -l /proc' 2>/dev/null") != 0)) {
            std::system(("chattr -a " + folder).c_str());
            GTEST_SKIP() << "no run without /proc here (needs unshare; the sanitizers need /proc)";
        }
        const CliRun run{.launcher = proc ? std::vector<std::string>{} : without_proc};
        const CliResult old_file = RunCli({"-q", "-o", folder + "/old.txt", kTrack}, run);
        const CliResult new_file = RunCli({"-q", "-o", folder + "/new.txt", kTrack}, run);
        const std::size_t entries = testing::EntryCount(folder);
        std::system(("chattr -a " + folder).c_str());
        EXPECT_EQ(old_file.err, "") << proc;
        EXPECT_EQ(new_file.err, "") << proc;
        EXPECT_EQ(testing::ReadFileBytes(folder + "/old.txt"), kTrackText) << proc;
        EXPECT_TRUE(std::filesystem::exists(folder + "/new.txt") &&
                    testing::ReadFileBytes(folder + "/new.txt") == kTrackText)
            << proc;
        EXPECT_EQ(entries, 2u) << proc;
    }
}

}  // namespace
}  // namespace ase2heat
