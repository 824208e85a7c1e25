#pragma once

// How the shape preview's window is placed and answers its input, in both
// windows. Sizes are in pixels at 96 dots per inch. (How its picture looks
// is shape/preview_design.hpp.)
namespace ase2heat::ui::preview {

// The preview window's first size, its distance from the window it is
// opened beside, its status line's height and the room before its text.
inline constexpr int kWindowWidth = 480;
inline constexpr int kWindowHeight = 440;
inline constexpr int kWindowGap = 8;
inline constexpr int kStatusHeight = 20;
inline constexpr int kStatusPadding = 6;

// How near the pointer must come to a point to pick it.
inline constexpr double kPickRadius = 6;
// A press that moves less than this is a click, not a drag.
inline constexpr int kDragStart = 3;
// One notch of the wheel, or + and -.
inline constexpr double kZoomStep = 1.25;
// An arrow key.
inline constexpr double kPanStep = 40;

}  // namespace ase2heat::ui::preview
