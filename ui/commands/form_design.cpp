/*
 * Looks controls up in the design table, places them in the window, and moves the vertex count
 * right when a wider font makes its caption longer than designed.
 */
#include "form_design.hpp"

#include <algorithm>
#include <iterator>

namespace ase2heat::ui::design {

namespace {

// Between the caption's last pixel and the count.
constexpr int kCountGap = 3;

}  // namespace

const Control& Of(ControlId id) {
    return *std::find_if(std::begin(kControls), std::end(kControls),
                         [id](const Control& control) { return control.id == id; });
}

Rect InWindow(const Control& control) {
    if (!control.in_group) {
        return control.place;
    }
    const Rect& group = Of(ControlId::GroupBox1).place;
    // Memo1, at 8, 16 in a group at 8, 80, stands at 16, 96 in the window.
    return {group.left + control.place.left, group.top + control.place.top, control.place.width,
            control.place.height};
}

CountLabels FitCountLabels(int caption_text_width) {
    const Rect& caption = Of(ControlId::Label2).place;
    const Rect& count = Of(ControlId::Label3).place;
    // A 60 pixel caption keeps width 69 and the count at 88 (16 + 69 + 3); an 80 pixel one gives
    // 80 and 99.
    const int width = std::max(caption.width, caption_text_width);
    return {width, std::max(count.left, caption.left + width + kCountGap)};
}

Rect CountNotePlace(int count_left, int count_width) {
    const Rect& memo = Of(ControlId::Memo1).place;
    const Rect& note = Of(ControlId::Label5).place;
    const int left = std::max(note.left, count_left + count_width + kCountGap);
    return {left, note.top, std::max(0, memo.left + memo.width - left), note.height};
}

}  // namespace ase2heat::ui::design
