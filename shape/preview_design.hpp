#pragma once

// How the shape preview's picture looks, in both windows and in the
// command line's SVG: one place for its colours and sizes. Sizes are in
// pixels at 96 dots per inch. (How the preview's window is placed and
// answers is ui/commands/preview_window_design.hpp.)
#include <array>
#include <cstddef>
#include <cstdint>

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
// Each shape object in its own colour, by its place among the export's
// shape objects where known (LineShapes::ColourOf), cycled:
// the palette of Okabe and Ito, which colour-blind readers tell apart,
// without its yellow, too pale on white. Lines of no known shape are drawn
// in kPathColour.
inline constexpr std::array<Colour, 7> kShapeColours = {{{0x00, 0x72, 0xB2},
                                                         {0xD5, 0x5E, 0x00},
                                                         {0x00, 0x9E, 0x73},
                                                         {0xCC, 0x79, 0xA7},
                                                         {0xE6, 0x9F, 0x00},
                                                         {0x56, 0xB4, 0xE9},
                                                         {0x00, 0x00, 0x00}}};
// Shapes are numbered from 0; these two stand for none.
inline constexpr std::uint32_t kNoShape = UINT32_MAX;
inline constexpr std::uint32_t kUnknownShape = UINT32_MAX - 1;
constexpr Colour ShapeColour(std::uint32_t shape) {
    return shape >= kUnknownShape ? kPathColour : kShapeColours[shape % kShapeColours.size()];
}
// While the Shapes chooser is open, the preview shows what OK would
// convert: a shape chosen in its colour, one not chosen faint (its colour
// kFaintShare of the way to white), and the chooser's current row's shape
// standing out, chosen or not, with a pen kCurrentPenScale times as wide.
enum class ShapeLook : std::uint8_t { kChosen, kFaint, kCurrent, kCurrentFaint };
inline constexpr double kFaintShare = 0.8;
inline constexpr double kCurrentPenScale = 3;
constexpr Colour LookedColour(Colour colour, ShapeLook look) {
    if (look != ShapeLook::kFaint && look != ShapeLook::kCurrentFaint) {
        return colour;
    }
    const auto faint = [](unsigned char c) {
        return static_cast<unsigned char>(c + (0xFF - c) * kFaintShare + 0.5);
    };
    return {faint(colour.red), faint(colour.green), faint(colour.blue)};
}
constexpr double LookedPen(double pen, ShapeLook look) {
    return look == ShapeLook::kCurrent || look == ShapeLook::kCurrentFaint ? pen * kCurrentPenScale
                                                                           : pen;
}
// The jump from one shape's last point to the next one's first, which the
// game draws as a line too: faint and dashed, so it is not taken for part
// of either shape.
inline constexpr Colour kJumpColour = {0xA0, 0xA0, 0xA0};
inline constexpr double kJumpDash = 4;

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
