/*
 * Looks up controls in the design table and works out places from it. InWindow and FitCountLabels
 * both go through Of, so a change to the table reaches them without further edits.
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
    // The result is dereferenced unchecked, so every ControlId must have an entry in kControls.
    return *std::find_if(std::begin(kControls), std::end(kControls),
                         [id](const Control& control) { return control.id == id; });
}

Rect InWindow(const Control& control) {
    if (!control.in_group) {
        return control.place;
    }
    const Rect& group = Of(ControlId::GroupBox1).place;
    return {group.left + control.place.left, group.top + control.place.top, control.place.width,
            control.place.height};
}

CountLabels FitCountLabels(int caption_text_width) {
    const Rect& caption = Of(ControlId::Label2).place;
    const Rect& count = Of(ControlId::Label3).place;
    const int width = std::max(caption.width, caption_text_width);
    // The count never moves left of its designed place.
    return {width, std::max(count.left, caption.left + width + kCountGap)};
}

}  // namespace ase2heat::ui::design
