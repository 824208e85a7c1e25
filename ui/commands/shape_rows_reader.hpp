#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "byte_source.hpp"
#include "shape_listing.hpp"

namespace ase2heat::ui {

// The rows of source's shape objects, as ForEachShapeRow gives them, unless
// given_up is set: it is looked at before each read of source, and once it
// is set the reading stops there and gives nothing. Throws what source
// throws.
std::optional<std::vector<ShapeRow>> ReadShapeRowsUnlessGivenUp(ByteSource& source,
                                                                const std::atomic<bool>& given_up);

}  // namespace ase2heat::ui
