#pragma once

// Following input files as they are written again: what a file looks like
// now (LookAtFile), and waiting for the system to say that something in
// their folders changed (FileWatch). FileSettling (file_settling.hpp)
// decides from the looks when a file may be read; this only wakes the
// caller to look.
//
// Linux: inotify on each file's folder, so that a file renamed over the
// name, removed and made again, or made after the watch started is seen.
// Windows: ReadDirectoryChangesW on each folder (wine gives it too). Where
// the system gives no events (a folder that cannot be watched, a network
// share or a FUSE filesystem that never reports changes), the caller is
// woken at the polling interval all the same: FileWatch's Wait never
// waits longer than that, so a missed event costs at most one interval.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "file_settling.hpp"

namespace ase2heat {

// The look of the file named path, now, taken without opening the file:
// Windows refuses an exporter's rename of a new export over the name, and
// its removal, while any program holds the file open, so a look must never
// be the reason an export fails. A missing file (or folder) is kMissing; on
// POSIX a FIFO, a socket or a device is kNotAFile. A file its writer holds
// on Windows looks present here: the read that it refuses tells it
// (IsHeldByWriter), and LookAtFileAgain then follows it. Any other failure
// to look is a present file of no size, which the read then reports as the
// error it is. Never throws.
FileLook LookAtFile(const std::string& path);

// The look of path after last, the look before: LookAtFile's, except that
// a file last seen busy is opened for reading, as a conversion opens it,
// and closed at once, so that it stays kBusy while its writer holds it
// without sharing it for reading (Windows; such an open, refused, holds
// nothing). Never throws.
FileLook LookAtFileAgain(const std::string& path, const FileLook& last);

// How long ago look's modification time was, by the system's clock (the
// settling a file first followed has done already); negative for one in
// the future, which FileSettling counts as none.
inline std::chrono::milliseconds TimeSinceModified(const FileLook& look) {
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        now - std::chrono::nanoseconds(look.modified));
}

// Whether an error number from opening a file for reading is its writer
// holding it (Windows' sharing violation): wait, do not report. Never on
// POSIX, where nothing locks a file against reading.
bool IsHeldByWriter(int code);

class FileWatch {
  public:
    // How often a watch with no change events looks again.
    static constexpr std::chrono::milliseconds kDefaultPollingInterval{1000};

    // Watches the folders of the files named paths. A folder that cannot
    // be watched (missing yet, no events there) is tried again at each
    // Wait. Throws std::bad_alloc only.
    FileWatch(const std::vector<std::string>& paths, std::chrono::milliseconds polling_interval);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Waits until something may have changed in one of the folders, for
    // at most the smaller of timeout and the polling interval. True when
    // the system said something changed; false when the time ran out.
    // An ending signal ends the program meanwhile, as anywhere else. A
    // caller that must not block (a window, on a timer) passes 0: the
    // events that came are taken, and none is waited for.
    bool Wait(std::chrono::milliseconds timeout);

    // Whether every folder gives change events now (false: some are only
    // polled).
    bool AllFoldersWatched() const;

    std::chrono::milliseconds PollingInterval() const { return polling_interval_; }

    // The system's watches, one per distinct folder of the files: each
    // system's source (file_watch_posix.cpp, file_watch_windows.cpp) gives
    // its own through WatchFolders.
    class Folders {
      public:
        virtual ~Folders() = default;
        // Adds the watches still missing; true when every folder has one.
        virtual bool WatchAll() = 0;
        // Waits up to timeout for a change event; true when one came.
        virtual bool Wait(std::chrono::milliseconds timeout) = 0;
    };
    static std::unique_ptr<Folders> WatchFolders(const std::vector<std::string>& paths);

  private:
    std::chrono::milliseconds polling_interval_;
    std::unique_ptr<Folders> folders_;
};

}  // namespace ase2heat
