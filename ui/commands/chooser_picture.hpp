#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "line_shapes.hpp"
#include "shape_chooser.hpp"

namespace ase2heat::ui {

// How the preview draws the box's shapes while the Shapes chooser is open,
// so that it shows what OK would convert: the shape of a row OK takes
// (checked and shown) in its colour, every other faint (unchecked, hidden
// by the filter, or of no row), and the shape of the current row (a place
// among the rows shown, if any) standing out, faint or not. Shapes and rows are matched
// by their places among the export's shape objects (ShapeRow::place,
// LineShapes::PlaceOf): the box holds only the shapes of its last
// conversion, and a row whose shape it does not hold has nothing to draw.
// Nothing when shapes do not know their places. Costs a look-up of each
// row shown among the shapes' places (sorted first where a shape holds
// another), a few milliseconds for 100,000 shapes.
std::shared_ptr<const shape::LineShapes::Looks> ChooserLooks(const ShapeChooser& chooser,
                                                             std::optional<std::size_t> current,
                                                             const shape::LineShapes& shapes);

}  // namespace ase2heat::ui
