#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "preview_controller.hpp"
#include "preview_reading.hpp"
#include "shape.hpp"

namespace ase2heat::ui {

// Reads the shape preview's box into its controller, the same in both
// windows, as PreviewReading says when: a small box at once, a large one a
// piece at a time for at most kReadSliceMs between events, its shape then
// made by a worker and posted back to the window's thread. A front end
// lends its box, its two timers, its worker and its thread (Window), and
// draws what each shape read changed.
//
// Invariants relied on: every call, and every job posted back, is on the
// window's thread; the window outlives the reader, and before it goes it
// destroys (or cancels) the reader and then waits for every job it ran on a
// worker. A job posted back after the reader has gone does nothing.
class PreviewReader {
  public:
    // What a front end lends the reader.
    class Window {
      public:
        // The box: how many characters it holds, and its whole text as
        // bytes (AppendBoxBytesMarkingOthers: a character no byte stands
        // for becomes '?', the text is only looked at).
        virtual std::size_t BoxCharacters() const = 0;
        virtual std::string BoxBytes() const = 0;
        // A reading a piece at a time: it begins (of BoxCharacters()
        // characters), each call reads one more piece (a few thousand
        // lines at most, so the reader can look at the clock between), and
        // the bytes read so far are taken (also to drop them when the box
        // changes). kBoxChanged: the box is not the one the reading began
        // on (a change the window was not told of).
        virtual void BeginPieces() = 0;
        virtual BoxSlices::Slice ReadPiece() = 0;
        virtual std::string TakePieces() = 0;

        // The pause after a change, of kReloadPauseMs, once; when it ends
        // the window calls Reload. The slice ticks, which come only after
        // any input waiting; at each the window calls ReadSlice.
        enum class Timer { kPause, kSlices };
        virtual void StartTimer(Timer timer) = 0;
        virtual void StopTimer(Timer timer) = 0;

        // Runs job on a worker thread.
        virtual void RunOnWorker(std::function<void()> job) = 0;
        // Called on a worker: runs job on the window's thread soon. Once the
        // window has gone, job may be dropped, never run elsewhere.
        virtual void PostBack(std::function<void()> job) = 0;

        // A shape read has reached the controller: what that changed.
        virtual void ShapeRead(const PreviewController::Changes& changes) = 0;

      protected:
        ~Window() = default;
    };

    PreviewReader(PreviewController& controller, Window& window);
    ~PreviewReader();
    PreviewReader(const PreviewReader&) = delete;
    PreviewReader& operator=(const PreviewReader&) = delete;

    // The box changed, with the preview shown or not: the pause starts, or
    // the box is read once the preview is shown.
    void BoxChanged(bool shown);
    // The preview is shown: a box changed while hidden is read now.
    void Shown();
    // The box is read now (the pause is over, or a click was on a shape
    // the box no longer has).
    void Reload();
    // A slice tick: the next pieces of a large box, for kReadSliceMs.
    void ReadSlice();
    // The window goes: the worker's reading stops, and what it posts back
    // is dropped.
    void Cancel();

  private:
    void Arrived(std::uint64_t number, std::shared_ptr<const shape::Shape> shape);
    // The shape of bytes made by a worker, then posted back.
    void ReadOnWorker(std::string bytes);
    void StopSlices();

    PreviewController& controller_;
    Window& window_;
    PreviewReading::Reading under_way_{};
    // A large box is being read a piece at a time.
    bool slicing_ = false;
    // What a job posted back reaches: this reader, until it goes.
    std::shared_ptr<PreviewReader*> here_ = std::make_shared<PreviewReader*>(this);
};

}  // namespace ase2heat::ui
