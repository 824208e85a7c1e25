// The ending signals: the tables of what a signal must clean up (names
// to remove, files to cut back), read by the handler at any moment, and
// holding the signals back while that must not be interrupted.

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "native_file.hpp"
#include "posix_signals.hpp"

namespace ase2heat::native {

namespace {

// A signal handler may read these at any moment, so they are fixed in size
// and a slot is complete before it is marked used.

// A name to remove: the short ones NewFileName gives, in an open folder.
struct PendingRemoval {
    volatile std::sig_atomic_t used;
    int folder;
    char name[NAME_MAX + 1];
};

// At most two outputs are written at once (-o and --svg), and each has at
// most two names pending at once: its new file's (or, kept until the other
// is in place, its old file's) and its recovery copy's; a probe
// (NameOneFile) comes before either.
constexpr std::size_t kMostPendingRemovals = 4;
PendingRemoval pending_removals[kMostPendingRemovals];

// A file the room for an overwrite was reserved in, or its tail added to,
// to be cut back to its old size.
struct PendingCutBack {
    volatile std::sig_atomic_t used;
    int fd;
    off_t size;
};

// One for each of the two outputs.
constexpr std::size_t kMostPendingCutBacks = 2;
PendingCutBack pending_cut_backs[kMostPendingCutBacks];

// A slot noted past a table's bound would be left to the signal: a fault
// of the program's, which its tests must see.
[[noreturn]] void TableFull(const char* table) {
    throw std::length_error(std::string("more ") + table + " pending than the signal table holds");
}

// The signal mask before HoldUntilSettled.
struct HeldUntilSettled {
    bool held = false;
    sigset_t before;
} held_until_settled;

// Calls the system directly, not through the table (system_calls.hpp): a
// handler may call only async-signal-safe functions, and a test may be
// changing the table as the signal comes.
extern "C" void RemovePendingFilesAndDie(int signal) {
    for (const PendingRemoval& slot : pending_removals) {
        if (slot.used) {
            ::unlinkat(slot.folder, slot.name, 0);
        }
    }
    for (const PendingCutBack& slot : pending_cut_backs) {
        if (slot.used) {
            ::ftruncate(slot.fd, slot.size);
        }
    }
    // Delivered with the default action once this handler returns, so the
    // program ends the way the sender expects.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void RemoveOnSignal(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) {
        return;
    }
    for (PendingRemoval& slot : pending_removals) {
        if (!slot.used) {
            slot.folder = folder;
            std::memcpy(slot.name, name.c_str(), name.size() + 1);
            std::atomic_signal_fence(std::memory_order_release);
            slot.used = 1;
            return;
        }
    }
    TableFull("names to remove");
}

void CutBackOnSignal(int fd, off_t size) {
    for (PendingCutBack& slot : pending_cut_backs) {
        if (!slot.used) {
            slot.fd = fd;
            slot.size = size;
            std::atomic_signal_fence(std::memory_order_release);
            slot.used = 1;
            return;
        }
    }
    TableFull("files to cut back");
}

void KeepSizeOnSignal(int fd) {
    for (PendingCutBack& slot : pending_cut_backs) {
        if (slot.used && slot.fd == fd) {
            slot.used = 0;
        }
    }
}

void KeepOnSignal(int folder, const std::string& name) {
    for (PendingRemoval& slot : pending_removals) {
        if (slot.used && slot.folder == folder && name == slot.name) {
            slot.used = 0;
        }
    }
}

sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGIO, SIGPROF,
                             SIGVTALRM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2}) {
        sigaddset(&signals, signal);
    }
#ifdef SIGPWR
    sigaddset(&signals, SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigaddset(&signals, SIGSTKFLT);
#endif
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&signals, signal);
    }
    return signals;
}

void HoldUntilSettled() {
    if (!held_until_settled.held) {
        const sigset_t held = EndingSignals();
        ::pthread_sigmask(SIG_BLOCK, &held, &held_until_settled.before);
        held_until_settled.held = true;
    }
}

void LetGoOfSignalsHeldUntilSettled() {
    if (held_until_settled.held) {
        held_until_settled.held = false;
        ::pthread_sigmask(SIG_SETMASK, &held_until_settled.before, nullptr);
    }
}

void RemoveTemporaryFilesOnSignals() {
    const sigset_t ending = EndingSignals();
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&ending, signal) != 1) {
            continue;
        }
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemovePendingFilesAndDie;
        // One removal at a time; a second signal ends the program after it.
        action.sa_mask = ending;
        ::sigaction(signal, &action, nullptr);
    }
}

std::thread StartThreadWithoutSignals(std::function<void()> body) {
    // A new thread starts with its creator's signal mask.
    const EndingSignalsHeld held;
    return std::thread(std::move(body));
}

}  // namespace ase2heat::native
