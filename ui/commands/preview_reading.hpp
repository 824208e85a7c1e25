#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ase2heat::ui {

// How long the box must rest before the shape is read again.
inline constexpr int kReloadPauseMs = 150;
// Boxes of up to this many characters are read at once (a few
// milliseconds); larger ones a slice of at most kReadSliceMs at a time
// between events, their shape then made by a worker.
inline constexpr std::size_t kMostCharactersReadAtOnce = 1 << 20;
inline constexpr int kReadSliceMs = 8;

// When the shape preview reads its box, the same in both windows: a front
// end tells it what happened and does what it answers, with its own timer,
// slices and worker.
//
// The box is read again once its changes pause for kReloadPauseMs, and only
// while the preview is shown: a hidden one is stale, and reads when shown.
// Each reading has a number, and a shape that arrives for another than the
// last is of a text the box no longer has: it is dropped, and the worker
// making it is cancelled as soon as the box changes. Until the box's shape
// has arrived, the shape the preview holds is not the box's (what the
// controller does with a click and the caret meanwhile).
//
// Workers: each is handed what it needs (its bytes or its shape, the cancel
// flag, where to post its result) and the window that started it cancels
// it when it goes, then waits for it, which is quick: a reading looks at
// its flag every few thousand lines, a picture every few thousand points.
class PreviewReading {
  public:
    // The box changed, with the preview shown or not: true when the front
    // end is to start (again) its timer of kReloadPauseMs, false when the
    // reading waits until the preview is shown.
    bool BoxChanged(bool shown);
    // The box changed while the preview was hidden: read it when shown.
    bool stale() const { return stale_; }

    // A reading starts (the pause is over, or the preview is shown stale).
    struct Reading {
        std::uint64_t number;
        // Read the box at once and hand its shape to Arrived; else a slice
        // at a time, then by a worker, which stops once cancel is set.
        bool at_once;
        std::shared_ptr<const std::atomic<bool>> cancel;
    };
    Reading Start(std::size_t box_characters);
    // The number of the last reading started (0 before the first).
    std::uint64_t last_started() const { return number_; }
    // The shape of reading number has been read: true when it is the box's,
    // for the controller.
    bool Arrived(std::uint64_t number);

    // Whether the shape held is the box's: the caret's line may be
    // highlighted on it, and a click on it selects a line; otherwise a
    // click reads the box again.
    bool ShapeIsTheBoxs() const { return !waiting_ && !stale_ && !reading_; }

    // The window goes: the worker's reading stops.
    void Cancel();

  private:
    std::uint64_t number_ = 0;
    // The pause timer runs; the box changed while hidden; a reading is
    // under way.
    bool waiting_ = false;
    bool stale_ = false;
    bool reading_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

// A large box read a slice at a time, straight from the box's own
// characters between events: the bytes so far and how many characters they
// are (a line separator is two bytes). The box must still hold as many
// characters as when the reading began, or it changed under it (a change
// a window was not told of), and the reading starts again.
class BoxSlices {
  public:
    explicit BoxSlices(std::size_t box_characters);

    enum class Slice { kMore, kDone, kBoxChanged };
    // Reads up to most more characters of box, the whole box's characters.
    Slice Read(std::u16string_view box, std::size_t most);
    std::string TakeBytes() { return std::move(bytes_); }

  private:
    std::size_t length_;
    std::size_t read_ = 0;
    std::string bytes_;
};

}  // namespace ase2heat::ui
