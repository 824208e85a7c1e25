#pragma once

// Runs ase2heat-cli as a real process, for the tests that check it by its
// exact output bytes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace ase2heat {

struct CliResult {
    int exit_code;  // -1 when ended by a signal
    std::string out;
    std::string err;
    int signal = 0;  // the signal that ended it
    // The most memory it held at once, measured by peak_meter, of the CLI
    // alone; with a launcher or another user, of the process started.
    long peak_kib = 0;
};

// How the CLI is started, beyond its arguments.
struct CliRun {
    std::string stdin_bytes;
    // Standard input from this file instead, when given.
    std::string stdin_path;
    // A file in the test's folder unless given.
    std::string stdout_path;
    // Written to standard output before the CLI starts, as a shell's echo
    // before it would; standard output is opened for appending when set.
    std::string stdout_prefix;
    bool append_to_stdout = false;
    bool close_stdin = false;
    bool close_stdout = false;
    rlim_t address_space = RLIM_INFINITY;
    rlim_t file_size = RLIM_INFINITY;
    // At most this many processes and threads of the user it runs as.
    rlim_t processes = RLIM_INFINITY;
    // At most this many open descriptors (never more than the test has).
    rlim_t open_files = RLIM_INFINITY;
    // Run as this user (the test must run as root) or, with the same
    // program copied to a folder that user can reach, from there.
    std::optional<uid_t> user;
    std::string program = ASE2HEAT_CLI_PATH;
    // The system's temporary folder, when given.
    std::optional<std::string> tmpdir;
    // A command the CLI is run through, such as unshare, when given.
    std::vector<std::string> launcher;
    // The folder the CLI runs in, open, when given.
    int working_folder = -1;
};

// In a child process: sets up the descriptors and limits run asks for and
// runs the CLI; never returns.
[[noreturn]] inline void ExecCli(const std::vector<std::string>& args, const CliRun& run, int in,
                                 int out, int err) {
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
        ::_exit(127);
    }
    if (run.working_folder >= 0 && ::fchdir(run.working_folder) != 0) {
        ::_exit(127);
    }
    // The CLI starts with the standard descriptors only, as from a shell,
    // whatever the test runner left open.
    ::close_range(3, ~0U, 0);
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
    // A signal that dumps core is sent on purpose here; no core file.
    const rlimit no_core{0, 0};
    const rlimit memory{run.address_space, run.address_space};
    const rlimit file_size{run.file_size, run.file_size};
    rlimit processes{};
    if (::getrlimit(RLIMIT_NPROC, &processes) != 0) {
        ::_exit(127);
    }
    processes.rlim_cur = std::min(processes.rlim_cur, run.processes);
    rlimit open_files{};
    if (::getrlimit(RLIMIT_NOFILE, &open_files) != 0) {
        ::_exit(127);
    }
    open_files.rlim_cur = std::min(open_files.rlim_cur, run.open_files);
    if (::setrlimit(RLIMIT_CORE, &no_core) != 0 || ::setrlimit(RLIMIT_AS, &memory) != 0 ||
        ::setrlimit(RLIMIT_FSIZE, &file_size) != 0 ||
        ::setrlimit(RLIMIT_NOFILE, &open_files) != 0 ||
        ::setrlimit(RLIMIT_NPROC, &processes) != 0) {
        ::_exit(127);
    }
    if (run.user && (::setgid(*run.user) != 0 || ::setuid(*run.user) != 0)) {
        ::_exit(127);
    }
    if (run.tmpdir && ::setenv("TMPDIR", run.tmpdir->c_str(), 1) != 0) {
        ::_exit(127);
    }
    std::vector<std::string> argv_strings = run.launcher;
    argv_strings.push_back(run.program);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

inline CliResult RunCli(const std::vector<std::string>& args, CliRun run = {}) {
    testing::TempDir io;
    const std::string err_path = io / "stderr";
    if (run.stdout_path.empty()) {
        run.stdout_path = io / "stdout";
    }
    if (run.stdin_path.empty()) {
        run.stdin_path = io / "stdin";
        testing::WriteFileBytes(run.stdin_path, run.stdin_bytes);
    }
    // Another user may not reach the meter, and a launcher's own child is
    // not the meter's.
    const std::string peak_path = io / "peak";
    const bool metered = !run.user && run.launcher.empty();
    if (metered) {
        run.launcher = {ASE2HEAT_PEAK_METER_PATH, peak_path};
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(run.stdin_path.c_str(), O_RDONLY);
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
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    CliResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "",
                     testing::ReadFileBytes(err_path), WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                     usage.ru_maxrss};
    if (std::filesystem::is_regular_file(run.stdout_path)) {
        result.out = testing::ReadFileBytes(run.stdout_path);
    }
    if (metered) {
        // No report (the meter could not start the CLI) passes no bound.
        result.peak_kib = std::filesystem::exists(peak_path)
                              ? std::stol(testing::ReadFileBytes(peak_path))
                              : LONG_MAX;
    }
    return result;
}

}  // namespace ase2heat
