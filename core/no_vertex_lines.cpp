/*
 * Counts shape objects by tallying the rows of the shape listing, and words such a count as a note
 * on missing vertex lines.
 */
#include "no_vertex_lines.hpp"

#include "shape_listing.hpp"

namespace ase2heat {

std::uint64_t CountShapeObjects(ByteSource& source, StackRoom room) {
    std::uint64_t shapes = 0;
    ForEachShapeRow(
        source, [&shapes](const ShapeRow&) { ++shapes; }, room);
    return shapes;
}

std::string NoVertexLinesNote(std::uint64_t shape_objects) {
    if (shape_objects == 0) {
        return "It holds no shape objects, so no vertex lines: export the spline shapes with "
               "the scene, not only its meshes";
    }
    // Kept apart for grammar: the plural text below would give "Its 1 shape objects have".
    if (shape_objects == 1) {
        return "Its one shape object has no vertex lines";
    }
    return "Its " + std::to_string(shape_objects) + " shape objects have no vertex lines";
}

}  // namespace ase2heat
