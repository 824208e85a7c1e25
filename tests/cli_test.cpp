// ase2heat-cli run as a real process, checked by its exact output bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace ase2heat {
namespace {

struct CliResult {
    int exit_code;
    std::string out;
    std::string err;
};

// Runs the CLI with args, standard input read from stdin_bytes and standard
// output sent to stdout_path (a file in the test's folder unless given).
CliResult RunCli(const std::vector<std::string>& args, std::string_view stdin_bytes = "",
                 std::string stdout_path = "", rlim_t address_space = RLIM_INFINITY) {
    testing::TempDir io;
    const std::string in_path = io / "stdin";
    const std::string err_path = io / "stderr";
    if (stdout_path.empty()) {
        stdout_path = io / "stdout";
    }
    testing::WriteFileBytes(in_path, stdin_bytes);

    std::vector<std::string> argv_strings = {ASE2HEAT_CLI_PATH};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int out = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        const rlimit limit{address_space, address_space};
        if (address_space != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "",
                     testing::ReadFileBytes(err_path)};
    if (std::filesystem::is_regular_file(stdout_path)) {
        result.out = testing::ReadFileBytes(stdout_path);
    }
    return result;
}

const std::string kTrack = testing::ExamplePath("track.ase");
const std::string kTrackText = testing::ReadFileBytes(testing::ExamplePath("track.txt"));

TEST(CliTest, ConvertsToStandardOutput) {
    const CliResult r = RunCli({kTrack});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kTrackText);
    EXPECT_EQ(r.err, "Vertex count : 6\n");
}

TEST(CliTest, ReadsStandardInputAndTotalsSeveralInputs) {
    const std::string ase = testing::ReadFileBytes(kTrack);
    EXPECT_EQ(RunCli({}, ase).out, kTrackText);
    const CliResult r = RunCli({kTrack, "-", "-q"}, "*SHAPE_VERTEX_KNOT 0 7 8\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kTrackText + "vert(7,8,0)\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(RunCli({kTrack, "-"}, "*SHAPE_VERTEX_KNOT 0 7 8\n").err, "Vertex count : 7\n");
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
    EXPECT_EQ(RunCli({"-o", nowhere, kTrack}).err, "ase2heat-cli: " + nowhere +
                                                       ": Cannot create file \"" + nowhere +
                                                       "\". No such file or directory.\n");
    const CliResult full = RunCli({kTrack}, "", "/dev/full");
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.err, "ase2heat-cli: standard output: Stream write error.\n");

    // -o through a link to a full device writes into the device, and fails.
    const std::string link = dir / "full.txt";
    std::filesystem::create_symlink("/dev/full", link);
    const CliResult linked = RunCli({"-o", link, kTrack});
    EXPECT_EQ(linked.exit_code, 1);
    EXPECT_EQ(linked.err, "ase2heat-cli: " + link + ": Stream write error.\n");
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
    const CliResult r = RunCli({huge}, "", "", rlim_t{64} << 20);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: " + huge + ": Out of memory.\n");
}

TEST(CliTest, UsageHelpAndVersion) {
    for (const auto& args : {std::vector<std::string>{"-x"}, {"-o"}, {"--output"}}) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("try 'ase2heat-cli --help'"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    const CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: ase2heat-cli [-o FILE] [-q] [INPUT...]\n", 0), 0u);
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("ase2heat-cli ") + ASE2HEAT_VERSION + "\n");
}

// The options --help lists, and those the manual's OPTIONS section lists.
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) == 0) {
            options.insert(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return options;
}

std::set<std::string> ManualOptions(const std::string& manual) {
    std::set<std::string> options;
    std::istringstream lines(manual.substr(manual.find(".SH OPTIONS")));
    std::string line;
    std::getline(lines, line);
    for (bool after_tp = false; std::getline(lines, line) && line.rfind(".SH", 0) != 0;) {
        if (after_tp) {
            std::string option;
            std::istringstream(line.substr(line.find(' ') + 1)) >> option;
            // roff writes a hyphen as \-
            std::erase(option, '\\');
            options.insert(option);
        }
        after_tp = line == ".TP";
    }
    return options;
}

TEST(CliTest, HelpAndManualListTheSameOptions) {
    const std::set<std::string> help = HelpOptions(RunCli({"--help"}).out);
    EXPECT_EQ(help, (std::set<std::string>{"-o", "-q", "--help", "--version", "--"}));
    EXPECT_EQ(ManualOptions(testing::ReadFileBytes(ASE2HEAT_MANUAL_PATH)), help);
}

TEST(CliTest, DashDashEndsOptions) {
    testing::TempDir dir;
    const std::string odd = dir / "-q";
    testing::WriteFileBytes(odd, "*SHAPE_VERTEX_KNOT 0 1 2\n");
    const CliResult r = RunCli({"--", odd});
    EXPECT_EQ(r.out, "vert(1,2,0)\r\n");
    EXPECT_EQ(r.err, "Vertex count : 1\n");
}

}  // namespace
}  // namespace ase2heat
