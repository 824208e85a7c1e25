#include "preview_reader.hpp"

#include <chrono>
#include <optional>
#include <utility>

namespace ase2heat::ui {

PreviewReader::PreviewReader(PreviewController& controller, Window& window)
    : controller_(controller), window_(window) {}

PreviewReader::~PreviewReader() {
    Cancel();
}

void PreviewReader::BoxChanged(bool shown) {
    StopSlices();
    if (controller_.reading().BoxChanged(shown)) {
        window_.StartTimer(Window::Timer::kPause);
    }
}

void PreviewReader::Shown() {
    if (controller_.reading().stale()) {
        Reload();
    }
}

void PreviewReader::Reload() {
    window_.StopTimer(Window::Timer::kPause);
    StopSlices();
    under_way_ = controller_.reading().Start(window_.BoxCharacters());
    if (under_way_.at_once) {
        Arrived(under_way_.number,
                std::make_shared<const shape::Shape>(shape::ShapeOfText(window_.BoxBytes())));
        return;
    }
    window_.BeginPieces();
    slicing_ = true;
    window_.StartTimer(Window::Timer::kSlices);
}

void PreviewReader::ReadSlice() {
    // A tick may come after the ticks are stopped: the reading it was for
    // has ended, or the box has changed under it.
    if (!slicing_) {
        return;
    }
    using Slice = BoxSlices::Slice;
    const auto start = std::chrono::steady_clock::now();
    Slice slice = Slice::kMore;
    while (slice == Slice::kMore &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kReadSliceMs)) {
        slice = window_.ReadPiece();
    }
    if (slice == Slice::kBoxChanged) {
        Reload();
        return;
    }
    if (slice == Slice::kDone) {
        std::string bytes = window_.TakePieces();
        StopSlices();
        ReadOnWorker(std::move(bytes));
    }
}

void PreviewReader::ReadOnWorker(std::string bytes) {
    window_.RunOnWorker([&window = window_, here = std::weak_ptr<PreviewReader*>(here_),
                         bytes = std::move(bytes), reading = under_way_]() mutable {
        std::optional<shape::Shape> read = shape::ShapeOfText(std::move(bytes), *reading.cancel);
        if (!read) {
            return;  // cancelled: the box changed, or the window goes
        }
        // The window waits for its workers before it goes, so it is there;
        // the reader may not be by the time the job is run.
        window.PostBack([here, shape = std::make_shared<const shape::Shape>(std::move(*read)),
                         number = reading.number] {
            if (const std::shared_ptr<PreviewReader*> reader = here.lock()) {
                (*reader)->Arrived(number, shape);
            }
        });
    });
}

void PreviewReader::Arrived(std::uint64_t number, std::shared_ptr<const shape::Shape> shape) {
    window_.ShapeRead(controller_.ShapeRead(number, std::move(shape)));
}

// The window's timers and pieces are not touched: the window may be going
// already, and they go with it.
void PreviewReader::Cancel() {
    controller_.reading().Cancel();
    slicing_ = false;
    here_.reset();
}

void PreviewReader::StopSlices() {
    if (slicing_) {
        slicing_ = false;
        window_.StopTimer(Window::Timer::kSlices);
        window_.TakePieces();  // what was read is of a text the box no longer has
    }
}

}  // namespace ase2heat::ui
