#pragma once

// The ending signals: the tables of what a signal must clean up (names
// to remove, files to cut back), read by the handler at any moment, and
// holding the signals back while that must not be interrupted. POSIX only.

#include <pthread.h>
#include <sys/types.h>

#include <signal.h>
#include <csignal>
#include <string>

namespace ase2heat::native {

// Notes name in folder for removal by an ending signal, until
// KeepOnSignal; a name longer than a folder takes is never made. Throws
// std::length_error past the table's bound (four names).
void RemoveOnSignal(int folder, const std::string& name);
void KeepOnSignal(int folder, const std::string& name);

// Notes the file fd for cutting back to size by an ending signal, until
// KeepSizeOnSignal. Throws std::length_error past the table's bound (two
// files).
void CutBackOnSignal(int fd, off_t size);
void KeepSizeOnSignal(int fd);

// The signals that end the program by default and that a user, a shell or
// the system sends to stop it: GNU sort's list, the user signals and the
// real-time ones. Each removes the pending files first. (The faults, such as
// SIGSEGV, are left alone: after one nothing in the program can be trusted.)
sigset_t EndingSignals();

// Holds the ending signals back from a CommitOutputKeepingOld until its
// output is settled or restored: one in between would leave one output new
// and the other old.
void HoldUntilSettled();
void LetGoOfSignalsHeldUntilSettled();

// Holds the ending signals back for its lifetime: one that arrived after a
// temporary file was named but before it was noted for removal would leave
// it behind, and one in the middle of an overwrite would leave the file
// half old, half new. A signal held back is delivered when they are let
// through.
class EndingSignalsHeld {
  public:
    EndingSignalsHeld() {
        const sigset_t held = EndingSignals();
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
    ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

  private:
    sigset_t before_;
};

}  // namespace ase2heat::native
