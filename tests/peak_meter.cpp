// peak_meter REPORT PROGRAM [ARG...]: runs PROGRAM and writes the most
// memory it held at once, in KiB, to the file REPORT; then ends as PROGRAM
// ended, with its exit status or its signal.
//
// A process's peak (ru_maxrss) counts what it held before its exec too: a
// child forked from a test process starts holding the test's memory, and
// one made with vfork or posix_spawn takes the test's own peak at exec. So
// the program is started from this small process instead, whose memory is
// all its child starts with.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        return 127;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        return 127;
    }
    if (pid == 0) {
        ::execvp(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return 127;
    }
    // Opened only now: the program's standard descriptors may be closed,
    // and the report must not take their numbers while it runs.
    const int report = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string peak = std::to_string(usage.ru_maxrss);
    if (report < 0 ||
        ::write(report, peak.data(), peak.size()) != static_cast<ssize_t>(peak.size()) ||
        ::close(report) != 0) {
        return 127;
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        ::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
