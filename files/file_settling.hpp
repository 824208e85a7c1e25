#pragma once

// When a followed input may be converted again: the rules that keep a
// conversion from ever reading half an export. Pure: it is told what the
// file looks like and what time it is, and never asks the system, so a
// test drives it with a clock of its own. The command line's --watch and
// the window's following both decide with it.
//
// The rules, for one file:
// - Settled: the file has looked the same (present, same size, same
//   modification time, same identity) for the whole settling time. 3ds Max
//   writes a large scene in place over seconds; a look that changes starts
//   the wait again, so a burst of exports converts only the last one.
// - A file missing, held open by its writer (a sharing violation on
//   Windows), or not a regular file (a FIFO, a device), never settles: the
//   outputs stay as they were and the caller keeps looking.
// - Changed: the look differs from the one last handled (read in full,
//   whether the conversion succeeded or failed), so one export is
//   converted once, and an unchanged file is never read again. A file its
//   writer holds is being written: changed, and not settled, for as long
//   as it is held, as one that never holds still is.
// - Kept: a conversion is kept only when the file looked the same after
//   reading as before; otherwise it is thrown away and the file waits to
//   settle again.
//
// Use:
//   FileSettling settling(kSettlingTime);
//   on each change event or poll:   settling.Look(LookAt(name), now);
//   when settling.ReadNow(now):     before = LookAt(name); read; after = LookAt(name);
//                                   if (settling.Read(before, after, now)) keep the result;
//   when the read is refused as its writer holding the file:
//                                   settling.Look({.state = kBusy}, now);
//   sleep at most until settling.NextDecision(), or a change event.
// (LookAt: LookAtFileAgain in file_watch.hpp, which follows a busy file.)
// A file that should be converted at once when followed (it has been still
// since long before) is told so with Look's still_for.

#include <chrono>
#include <cstdint>
#include <optional>

namespace ase2heat {

// What a file looked like at one moment: enough to tell that it changed.
struct FileLook {
    enum class State {
        kMissing,  // no such file (or its folder is gone)
        kBusy,     // there, but its writer still holds it so that it cannot be read
        // There, but a FIFO, a socket or a device: no export is saved as
        // one. Reading it would wait for a writer, or never end.
        kNotAFile,
        kPresent,
    };
    State state = State::kMissing;
    std::uint64_t size = 0;
    // The modification time, in nanoseconds since 1970 (UTC).
    std::int64_t modified = 0;
    // The file's identity: device and inode on POSIX; on Windows its file
    // index, from its folder's entry, so that a look never opens the file
    // (device 0). A rename over the name or a file made again gives another.
    // 0 is unknown: Windows refuses to open the folder for the entry while
    // another program holds it unshared, and the file itself says nothing.
    std::uint64_t device = 0;
    std::uint64_t identity = 0;

    // The same look: all alike, the identity only where both know it, so
    // that a look that could not read the index is no change that never
    // happened. A file renamed over the name with the same size and time is
    // told by the next look that reads it (FileSettling keeps the identity
    // it learns).
    bool operator==(const FileLook& other) const {
        return state == other.state && size == other.size && modified == other.modified &&
               device == other.device &&
               (identity == other.identity || identity == 0 || other.identity == 0);
    }
};

class FileSettling {
  public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    explicit FileSettling(std::chrono::milliseconds settling_time);

    // Records what the file looks like now. still_for says how long it is
    // already known to have looked so (from its modification time against
    // the system's clock, when it is first followed); it counts at most the
    // settling time. A look like the last one changes nothing.
    void Look(const FileLook& look, TimePoint now,
              std::chrono::milliseconds still_for = std::chrono::milliseconds(0));

    // The file has held still for the settling time (and is present).
    bool Settled(TimePoint now) const;

    // The file differs from the one last read, or its writer holds it: a
    // new export, settled or still being written.
    bool Changed() const;

    // Settled and Changed: read it now.
    bool ReadNow(TimePoint now) const { return Settled(now) && Changed(); }

    // After a read: before and after are the looks taken just before
    // opening the file and just after reading it. True when the read is
    // to be kept: before is the settled look and after is the same; the
    // file is then handled until it changes. False when it changed
    // meanwhile: it waits to settle again from the look after.
    bool Read(const FileLook& before, const FileLook& after, TimePoint now);

    // When ReadNow becomes true if nothing changes (now, when it already
    // is), or nothing when it cannot without a new look: the file is
    // missing, busy, not a file or already handled.
    std::optional<TimePoint> NextDecision(TimePoint now) const;

    // The look last recorded.
    const FileLook& Current() const { return current_; }

    std::chrono::milliseconds SettlingTime() const { return settling_time_; }

  private:
    std::chrono::milliseconds settling_time_;
    FileLook current_{};
    // When current_ was first seen (less any still_for).
    TimePoint still_since_{};
    bool looked_ = false;
    std::optional<FileLook> handled_;
};

}  // namespace ase2heat
