#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <cstdint>
#include <optional>

#include "point_spool.hpp"
#include "shape.hpp"
#include "shape_spans.hpp"

namespace ase2heat::shape {

// Where an SVG picture's text goes, a part at a time.
using SvgWrite = std::function<void(std::string_view text)>;
// Calls its argument with every point of a path, in order.
using PathPoints = std::function<void(const std::function<void(double x, double y)>&)>;

// The shape preview's picture as an SVG document, the preview's view of its
// design's picture size: the path through the points, in pieces of bounded
// size, a dot on each vertex that stands apart, the first point marked by a
// ring and the last by a square, and arrowheads along the path in the
// direction of travel. A shape without points is an empty, valid picture.
// Written as it is made, so any number of points takes the same memory.
void WriteShapeSvg(const Bounds& bounds, const PathPoints& points, const SvgWrite& write);

std::string ShapeSvg(const Shape& shape);

// The picture of vertex lines given a line at a time, as the command line
// converts them: each line with a finite x and y is a point, kept in a
// temporary file until the picture is written. Told where each shape's
// lines are (as ConvertTellingShapes tells), it draws each shape in its
// colour inside an element <g class="shape"> whose <title> is the shape's
// name (a browser shows it on hover), the shapes of a group inside a
// <g class="group"> titled with the group's name, and the jumps between
// shapes dashed. What it is told waits in the same temporary file, so the
// picture of a million shapes takes the same memory as of one.
class ShapeSvgOfLines final : public ShapeSpanEvents {
  public:
    void AddLine(std::string_view line);
    void Write(const SvgWrite& write);

    void SpanStarts(std::uint64_t first_line, std::optional<std::uint64_t> place,
                    const OpenGroups& groups, std::uint64_t groups_kept) override;
    void ShapeClosed(const ShapeFacts& shape, const OpenGroups& groups) override;

  private:
    void AddText(std::string_view text);
    PointSpool spool_;
    // Told of shapes: drawn by them.
    bool by_shape_ = false;
};

// Text as an XML document's character data or attribute value: & < > " '
// escaped; bytes that are UTF-8 as they are, except characters XML does
// not allow (controls, U+FFFE, U+FFFF), written as \xNN; every other byte
// (a name in no known encoding) as the character of its Latin-1 value, as
// the window's box shows it.
void AppendXmlText(std::string& out, std::string_view bytes);

}  // namespace ase2heat::shape
