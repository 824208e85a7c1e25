#pragma once

// How the shape preview looks and answers, in both windows and in the
// command line's SVG: one place for its colours, sizes and steps. Sizes are
// in pixels at 96 dots per inch.
namespace ase2heat::ui::preview {

struct Colour {
    unsigned char red;
    unsigned char green;
    unsigned char blue;
};
inline constexpr Colour kPathColour = {0, 0, 0x80};
inline constexpr Colour kFirstColour = {0, 0x80, 0};
inline constexpr Colour kLastColour = {0xC0, 0, 0};
inline constexpr Colour kHighlightColour = {0xFF, 0x80, 0};

// Around the whole path when it is fitted into a window or the picture.
inline constexpr double kMargin = 16;
// The preview window's first size, its distance from the window it is
// opened beside, its status line's height and the room before its text.
inline constexpr int kWindowWidth = 480;
inline constexpr int kWindowHeight = 440;
inline constexpr int kWindowGap = 8;
inline constexpr int kStatusHeight = 20;
inline constexpr int kStatusPadding = 6;
// The command line's picture.
inline constexpr double kPictureWidth = 800;
inline constexpr double kPictureHeight = 600;
inline constexpr double kDotRadius = 2;
// A dot is drawn only on a vertex this far from every other.
inline constexpr double kDotSpacing = 6;
// Pen widths: the path, and the rings on the first and the caret's point.
inline constexpr double kPathPen = 1;
inline constexpr double kRingPen = 2;
// Arrowheads: their size, the shortest segment that carries one, how far
// apart along the path, and how many at most.
inline constexpr double kArrowLength = 9;
inline constexpr double kArrowWidth = 7;
inline constexpr double kShortestArrowSegment = 24;
inline constexpr double kArrowSpacing = 100;
inline constexpr unsigned kMostArrows = 40;
// The ring on the first point, the square on the last (half its side), the
// ring on the caret's point.
inline constexpr double kFirstRingRadius = 6;
inline constexpr double kLastSquareHalf = 4;
inline constexpr double kHighlightRadius = 8;

// How near the pointer must come to a point to pick it.
inline constexpr double kPickRadius = 6;
// A press that moves less than this is a click, not a drag.
inline constexpr int kDragStart = 3;
// One notch of the wheel, or + and -.
inline constexpr double kZoomStep = 1.25;
// An arrow key.
inline constexpr double kPanStep = 40;
// How long the box must rest before the shape is read again.
inline constexpr int kReloadPauseMs = 150;

}  // namespace ase2heat::ui::preview
