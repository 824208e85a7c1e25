#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert_ase.hpp"
#include "native_file.hpp"
#include "shape_listing.hpp"
#include "shape_selection.hpp"

namespace ase2heat {

// ConvertAseSource over the file at path, which is closed again on every
// way out. Throws FileError when it cannot be opened or read.
// A FIFO no program writes to yet reads as empty unless fifo says to wait.
std::uint64_t ConvertAseFile(const std::string& path, OutputLineSink sink,
                             native::FifoOpening fifo = native::FifoOpening::kReadAsEmpty);

// ConvertChosenShapes over the file at path, as ConvertAseFile reads it,
// telling spans where each chosen shape's lines are when given.
std::uint64_t ConvertChosenShapesOfFile(
    const std::string& path, ShapeChoice& choice, OutputLineSink sink,
    native::FifoOpening fifo = native::FifoOpening::kReadAsEmpty, ShapeSpanEvents* spans = nullptr);

// The shape objects of the file at path, as ForEachShapeRow gives them.
// Throws FileError as ConvertAseFile does.
std::vector<ShapeRow> ReadShapeRows(const std::string& path,
                                    native::FifoOpening fifo = native::FifoOpening::kReadAsEmpty);

}  // namespace ase2heat
