#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "point_index.hpp"

namespace ase2heat::shape {

// The shape the box's text draws: every line "vert(X,Y,...)" whose X and Y
// are decimal numbers is a point, in the order of the lines, as the game
// gets them. Nothing is added: a closed shape whose first vertex is not
// repeated is drawn open, and separate shapes are joined end to start.
struct ShapePoint {
    double x;
    double y;
    // The line's number in the text (from 1), and where it starts there.
    std::size_t line;
    std::size_t offset;
};

struct Bounds {
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
};

// bounds made to hold x, y as well; the first point (nothing held yet)
// makes them.
void Extend(Bounds& bounds, bool first, double x, double y);

struct Shape {
    // The text the shape was read from, bytes as the box saves them.
    std::string text;
    std::vector<ShapePoint> points;
    // Of every point; all 0 when there is none.
    Bounds bounds;
    // Lines that are not empty and draw no point: a vertex line with
    // null_result, a line the user typed.
    std::size_t lines_not_drawn = 0;
    std::size_t first_not_drawn_line = 0;  // 0 when every line is drawn
    std::string first_not_drawn_text;
    // Where each line starts in text.
    std::vector<std::size_t> line_starts;
    // The points sorted by where they are, for the point under the pointer.
    PointIndex index;
};

// x and y of a line "vert(X,Y...)" whose X and Y are finite decimal numbers
// (-29.6063, 12.0, 1.0e+002, not inf or nan), read the same whatever the
// user's locale.
struct VertexText {
    std::string_view x;
    std::string_view y;
};
std::optional<VertexText> VertexTextOfLine(std::string_view line);

// The point such a line draws, as numbers.
struct Vertex {
    double x;
    double y;
};
std::optional<Vertex> VertexOfLine(std::string_view line);

// The shape of text, whose lines end in LF or CR LF.
Shape ShapeOfText(std::string text);
// The same, unless cancel is set meanwhile (looked at every few thousand
// lines): then nothing, soon.
std::optional<Shape> ShapeOfText(std::string text, const std::atomic<bool>& cancel);

// The line of the text a point was read from, without its line end.
std::string_view LineOf(const Shape& shape, const ShapePoint& point);

// Boxes count a line break as break_size characters (a Qt document one, a
// Win32 edit control two, CR LF), where the text has CR LF: where line (from
// 1) starts in the box, and which line holds a position of the box.
std::size_t BoxPositionOfLine(const Shape& shape, std::size_t line, std::size_t break_size);
std::size_t LineAtBoxPosition(const Shape& shape, std::size_t position, std::size_t break_size);

// The point drawn from line (from 1), as its index in points, if it draws one.
std::optional<std::size_t> PointOfLine(const Shape& shape, std::size_t line);

// The most of a line's bytes a summary holds: more than the widest status
// line shows, few enough that a window elides the text at once. A line cut
// short ends in "...".
inline constexpr std::size_t kMostShownLineBytes = 1024;

// What the status line says of a shape: its points, their ranges and the
// lines not drawn, as "6 points, x -100 to 100, y -60.2362 to 58.2677; 1 line
// not drawn, the first line 3: vert(5,null_result,0)".
std::string ShapeSummary(const Shape& shape);

// What the status line says of one point: "line 12: x -29.6063, y 58.2677",
// with x and y as the line writes them.
std::string PointSummary(const Shape& shape, const ShapePoint& point);

}  // namespace ase2heat::shape
