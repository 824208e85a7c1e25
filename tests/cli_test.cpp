// ase2heat-cli run as a real process, checked by its exact output bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace ase2heat {
namespace {

struct CliResult {
    int exit_code;
    std::string out;
    std::string err;
};

// How the CLI is started, beyond its arguments.
struct CliRun {
    std::string stdin_bytes;
    // A file in the test's folder unless given.
    std::string stdout_path;
    // Written to standard output before the CLI starts, as a shell's echo
    // before it would; standard output is opened for appending when set.
    std::string stdout_prefix;
    bool append_to_stdout = false;
    bool close_stdin = false;
    bool close_stdout = false;
    rlim_t address_space = RLIM_INFINITY;
    // Run as this user (the test must run as root) or, with the same
    // program copied to a folder that user can reach, from there.
    std::optional<uid_t> user;
    std::string program = ASE2HEAT_CLI_PATH;
};

// In a child process: sets up the descriptors and limits run asks for and
// runs the CLI; never returns.
[[noreturn]] void ExecCli(const std::vector<std::string>& args, const CliRun& run, int in, int out,
                          int err) {
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
        ::_exit(127);
    }
    if (!run.stdout_prefix.empty() &&
        ::write(1, run.stdout_prefix.data(), run.stdout_prefix.size()) < 0) {
        ::_exit(127);
    }
    if (run.close_stdin) {
        ::close(0);
    }
    if (run.close_stdout) {
        ::close(1);
    }
    const rlimit limit{run.address_space, run.address_space};
    if (run.address_space != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &limit) != 0) {
        ::_exit(127);
    }
    if (run.user && (::setgid(*run.user) != 0 || ::setuid(*run.user) != 0)) {
        ::_exit(127);
    }
    std::vector<std::string> argv_strings = {run.program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

CliResult RunCli(const std::vector<std::string>& args, CliRun run = {}) {
    testing::TempDir io;
    const std::string in_path = io / "stdin";
    const std::string err_path = io / "stderr";
    if (run.stdout_path.empty()) {
        run.stdout_path = io / "stdout";
    }
    testing::WriteFileBytes(in_path, run.stdin_bytes);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int out =
            ::open(run.stdout_path.c_str(),
                   O_WRONLY | O_CREAT | (run.append_to_stdout ? O_APPEND : O_TRUNC), 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) {
            ::_exit(127);
        }
        ExecCli(args, run, in, out, err);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "",
                     testing::ReadFileBytes(err_path)};
    if (std::filesystem::is_regular_file(run.stdout_path)) {
        result.out = testing::ReadFileBytes(run.stdout_path);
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
    EXPECT_EQ(RunCli({}, {.stdin_bytes = ase}).out, kTrackText);
    const CliResult r = RunCli({kTrack, "-", "-q"}, {.stdin_bytes = "*SHAPE_VERTEX_KNOT 0 7 8\n"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kTrackText + "vert(7,8,0)\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(RunCli({kTrack, "-"}, {.stdin_bytes = "*SHAPE_VERTEX_KNOT 0 7 8\n"}).err,
              "Vertex count : 7\n");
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
    const CliResult r = RunCli({huge}, {.address_space = rlim_t{64} << 20});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: " + huge + ": Out of memory.\n");
}

// Only what a vertex line's conversion needs is held in memory: any other
// line, and a vertex line's words after the fourth, may be of any length.
TEST(CliTest, LongLinesNeedNoMemory) {
    if (testing::kSanitized) {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
    }
    const std::string input = "*MESH_FACE " + std::string(128 << 20, 'x') + "\r\n" +
                              "*SHAPE_VERTEX_KNOT 0 1 2 " + std::string(128 << 20, 'z') + "\r\n";
    const CliResult r =
        RunCli({"-q", "-"}, {.stdin_bytes = input, .address_space = rlim_t{64} << 20});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "vert(1,2,0)\r\n");
}

TEST(CliTest, UsageHelpAndVersion) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } usage_errors[] = {{{"-x"}, "unknown option '-x'"},
                        {{"-qx", "a.ase"}, "unknown option '-x'"},
                        {{"--quiet", "--bogus=1"}, "unknown option '--bogus'"},
                        {{"-o"}, "option -o needs a file name"},
                        {{"-qo"}, "option -o needs a file name"},
                        {{"--output"}, "option --output needs a file name"}};
    for (const auto& usage : usage_errors) {
        const CliResult r = RunCli(usage.args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "ase2heat-cli: " + usage.says + " (try 'ase2heat-cli --help')\n");
    }
    const CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("Usage: ase2heat-cli [-o FILE] [-q] [INPUT...]\n", 0), 0u);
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
    EXPECT_EQ(help, (std::set<std::string>{"-o", "--output", "-q", "--quiet", "--help", "--version",
                                           "--"}));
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
        for (const CliRun& run :
             {CliRun{.stdout_path = "/dev/full"}, CliRun{.close_stdout = true}}) {
            const CliResult r = RunCli({option}, run);
            EXPECT_EQ(r.exit_code, 1) << option;
            EXPECT_EQ(r.err, "ase2heat-cli: standard output: Stream write error.\n") << option;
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
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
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
}

// With standard input closed, the output file must not take its place and
// be read back as the input.
TEST(CliTest, ClosedStandardInputIsReportedNotReplaced) {
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    const CliResult r = RunCli({"-o", out, "-"}, {.close_stdin = true});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "ase2heat-cli: standard input: I/O error 9.\n");
    EXPECT_EQ(testing::EntryCount(dir.path()), 0);
}

// Interrupted while converting, the CLI removes its temporary file, leaves
// the old output as it was and ends by the signal.
TEST(CliTest, SignalsRemoveTheTemporaryFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        testing::TempDir dir;
        const std::string out = dir / "out.txt";
        testing::WriteFileBytes(out, "old");
        int input[2];
        ASSERT_EQ(::pipe(input), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(input[1]);
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
                std::signal(s, SIG_DFL);
            }
            const int null = ::open("/dev/null", O_WRONLY);
            ExecCli({"-o", out, "-"}, {}, input[0], null, null);
        }
        ::close(input[0]);
        const std::string line = "*SHAPE_VERTEX_KNOT 0 1 2\n";
        ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        // The converter is now waiting for more input, its new file open.
        for (int wait = 0; wait < 500 && testing::EntryCount(dir.path()) < 2; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(testing::EntryCount(dir.path()), 2) << "no temporary file appeared";
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(input[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
        EXPECT_EQ(testing::EntryCount(dir.path()), 1) << "signal " << signal;
        EXPECT_EQ(testing::ReadFileBytes(out), "old");
    }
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
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    CliRun as_user;
    if (::geteuid() == 0) {
        as_user.user = 65534;
        as_user.program = dir / "ase2heat-cli";
        std::filesystem::copy_file(ASE2HEAT_CLI_PATH, as_user.program);
    }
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

}  // namespace
}  // namespace ase2heat
