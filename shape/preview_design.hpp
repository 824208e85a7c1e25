#pragma once

// How the shape preview's picture looks, in both windows and in the
// command line's SVG: one place for its colours and sizes. Sizes are in
// pixels at 96 dots per inch. (How the preview's window is placed and
// answers is ui/commands/preview_window_design.hpp.)
namespace ase2heat::shape::style {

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

}  // namespace ase2heat::shape::style
