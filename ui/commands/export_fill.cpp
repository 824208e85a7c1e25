#include "export_fill.hpp"

#include "window_commands.hpp"

namespace ase2heat::ui {

void ExportFill::Begin(CommandWindow& window, bool in_pieces) {
    rest_ = converted_.lines;
    // The same file, written again: the preview keeps its view.
    window.ClearBox(BoxFill::kSameFile);
    window.BeginAppending(in_pieces ? Appending::kInPieces : Appending::kAtOnce);
}

bool ExportFill::Piece(CommandWindow& window, const FillPacing& pacing) {
    using Clock = std::chrono::steady_clock;
    // The clock is read once per group of lines, which takes microseconds.
    constexpr std::size_t kLinesPerLook = 512;
    const Clock::time_point until = pacing.budget == kWholeFill.budget
                                        ? Clock::time_point::max()
                                        : Clock::now() + pacing.budget;
    std::size_t appended = 0;
    while (!rest_.empty() && appended < pacing.lines) {
        // Every line in converted_.lines ends with LF.
        const std::size_t end = rest_.find('\n');
        window.AppendLine(rest_.substr(0, end));
        rest_.remove_prefix(end + 1);
        if (++appended % kLinesPerLook == 0 && Clock::now() >= until) {
            break;
        }
    }
    if (!rest_.empty()) {
        window.ShowAppended();
        return false;
    }
    Finish(window);
    return true;
}

void ExportFill::Abandon(CommandWindow& window) {
    rest_ = {};
    window.FinishAppending();
}

void ExportFill::Finish(CommandWindow& window) {
    window.FinishAppending();
    window.ShowCount(converted_.count);
    window.ShowCountNote(CountNote(converted_.count, converted_.shape_objects));
    window.ShowNotice(notice_);
    if (converted_.shapes) {
        window.ShapesConverted(std::move(*converted_.shapes));
    }
    // Its shapes, for Shapes..., as the conversion read them.
    window.FileConverted(converted_.path, std::move(converted_.rows));
}

}  // namespace ase2heat::ui
