#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file_settling.hpp"
#include "line_shapes.hpp"
#include "shape_listing.hpp"

namespace ase2heat::ui {

// How the window follows the file it converted: how long the file must
// hold still before it is converted again (FileSettling), and how often it
// is looked at. 3ds Max writes a large scene in place over seconds; a
// second of stillness is long past its pauses, and short to a modder.
struct FollowTiming {
    std::chrono::milliseconds settling{1000};
    std::chrono::milliseconds polling{100};
    // A file that goes on changing for this many settling times without
    // once holding still is said to be still written, so that the user
    // knows why no lines come (and that F5 takes it as it is).
    static constexpr int kStillWrittenSettlings = 5;
};

// The shapes a conversion takes: their names as the chooser's rows show
// them, or nothing for the whole file.
using ChosenNames = std::optional<std::vector<std::string>>;

// A conversion of the followed file, made off the window's thread.
struct FollowedExport {
    std::string path;
    // The converted lines, each ended by LF, and how many.
    std::string lines;
    std::uint64_t count = 0;
    // The shape objects of the file, or of those chosen the file still
    // has, for the note beside a count of 0 (CountNote).
    std::uint64_t shape_objects = 0;
    // Which shape object each line came from, for the preview's colours,
    // as Browse and Shapes... tell it.
    std::optional<shape::LineShapes> shapes;
    // Every shape object of the file, as the chooser lists them
    // (ForEachShapeRow), read with the lines.
    std::vector<ShapeRow> rows;
    // The names converted (those of chosen the file still has), or nothing
    // for the whole file; chosen's names the file no longer has.
    ChosenNames chosen;
    std::vector<std::string> gone;
    // Set when the file could not be read: nothing else is.
    std::string error;
    // Set when the file has gone on changing without holding still
    // (FollowTiming::kStillWrittenSettlings): nothing else is.
    bool still_written = false;
};

// Converts the file at path as the window's box shows it: every vertex
// line, telling each line's shape, as ConvertIntoBox converts it; or those
// of the shapes chosen names (all of them, where a name is borne by
// several), as ConvertChosenIntoBox converts them. What is open at once,
// and lines held back, wait in temporary files past a few MiB. Nothing
// when given_up was set meanwhile. Throws what reading the file throws.
std::optional<FollowedExport> ConvertFollowed(const std::string& path, const ChosenNames& chosen,
                                              const std::atomic<bool>& given_up);

// Follows one file on a thread of its own, so that the window never waits
// on a slow disk: it looks at the file every polling interval and, once a
// new export has settled, converts it (ConvertFollowed) and keeps the
// conversion only when the file looked the same after reading as before
// (the rules of FileSettling). Each kept conversion, or read error, waits
// here until the window's thread takes it; notify is called on the
// follower's thread to tell it so. Following again, Stop and the
// follower's going give up the reading under way (at most one read).
class ExportFollower {
  public:
    using Notify = std::function<void()>;

    explicit ExportFollower(Notify notify) : notify_(std::move(notify)) {}
    ExportFollower(const ExportFollower&) = delete;
    ExportFollower& operator=(const ExportFollower&) = delete;
    ~ExportFollower() { Stop(); }

    // Follows path, as just converted with chosen. converted is how the
    // file looked while it was read (the same before and after), or
    // nothing when it changed meanwhile: it is then converted again once
    // it settles.
    void Follow(std::string path, ChosenNames chosen, FollowTiming timing,
                std::optional<FileLook> converted);
    void Stop();

    // The conversion kept last, if one waits (a newer replaces an older).
    std::optional<FollowedExport> Take();

  private:
    void Run(const std::string& path, ChosenNames chosen, FollowTiming timing,
             const std::optional<FileLook>& converted);
    // Leaves word that path is still being written, unless a conversion
    // waits: that is never replaced by it.
    void TellStillWritten(const std::string& path);
    // Waits for up to wait, or until stopped: false once stopped.
    bool Sleep(std::chrono::milliseconds wait);

    Notify notify_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopped_{false};
    std::optional<FollowedExport> waiting_;
    std::thread thread_;
};

}  // namespace ase2heat::ui
