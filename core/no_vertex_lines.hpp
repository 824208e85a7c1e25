#pragma once

#include <cstdint>
#include <string>

#include "byte_source.hpp"
#include "byte_stack.hpp"

namespace ase2heat {

// Why an input gave no vertex line, for a modder who exported the wrong
// objects: a scene of meshes only, a picture or an empty file holds no
// shape objects at all, and a shape object may hold splines without vertex
// lines. Asked only once a conversion has counted 0, so that a conversion
// that finds lines never pays for it.

// How many shape objects source holds (as --list-shapes lists them); what
// is open at once is kept in room. Throws what the source throws.
std::uint64_t CountShapeObjects(ByteSource& source, StackRoom room = {});

// The note for an input that gave no vertex line and holds shape_objects
// shape objects, as a sentence without its full stop.
std::string NoVertexLinesNote(std::uint64_t shape_objects);

}  // namespace ase2heat
