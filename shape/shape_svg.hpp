#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "point_spool.hpp"
#include "shape.hpp"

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
// temporary file until the picture is written.
class ShapeSvgOfLines {
  public:
    void AddLine(std::string_view line);
    void Write(const SvgWrite& write);

  private:
    PointSpool spool_;
};

}  // namespace ase2heat::shape
