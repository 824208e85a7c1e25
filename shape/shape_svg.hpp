#pragma once

#include <string>

#include "shape.hpp"

namespace ase2heat::ui {

// The shape preview's picture as an SVG document: the path through the
// points, a dot on each vertex where there is room, the first point marked
// by a ring and the last by a square, and arrowheads along the path in the
// direction of travel. A shape without points is an empty, valid picture.
std::string ShapeSvg(const Shape& shape);

}  // namespace ase2heat::ui
