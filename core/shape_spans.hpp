#pragma once

#include <cstdint>
#include <optional>

#include "byte_source.hpp"
#include "convert_ase.hpp"
#include "scene_structure.hpp"

namespace ase2heat {

// What a conversion tells of the shape objects its output lines come from,
// so that a picture can draw each shape apart. The lines of one shape come
// in spans: nearly always one, several when a shape object holds another.
class ShapeSpanEvents {
  public:
    // The output lines from line first_line on (counted from 1) come from
    // the shape object at place (ShapeFacts::place), or, with none,
    // from no shape object, inside groups (outermost first). Called before
    // that line is handed on. The outermost groups_kept of groups are
    // those of the span before that are still open (the first span: none);
    // the rest opened since.
    virtual void SpanStarts(std::uint64_t first_line, std::optional<std::uint64_t> place,
                            const OpenGroups& groups, std::uint64_t groups_kept) = 0;
    // A shape object closed: its name (kept to kShownNameBytes + 1 bytes, so
    // ShownName can show it) and groups are now known for good. Called for
    // every shape object, in the order they close.
    virtual void ShapeClosed(const ShapeFacts& shape, const OpenGroups& groups) = 0;

  protected:
    ~ShapeSpanEvents() = default;
};

// Hands each line written on to sink, telling events where each span
// starts: a new one wherever the line's shape object (owner, noted before
// the line is written) is not the last line's. The groups told are those
// open in scene as the span starts.
class SpanTellingSink {
  public:
    SpanTellingSink(OutputLineSink sink, ShapeSpanEvents& events, SceneStructure& scene)
        : sink_(sink), events_(events), scene_(scene) {}
    // The shape object of the line about to be written, if any.
    std::optional<std::uint64_t> owner;
    void Write(std::string_view line);

  private:
    OutputLineSink sink_;
    ShapeSpanEvents& events_;
    SceneStructure& scene_;
    std::optional<std::uint64_t> last_owner_;
    std::uint64_t written_ = 0;
};

// Converts every line of source as ConvertAseSource does, following the
// export's structure (SceneStructure) to tell events where each shape's
// lines are. The groups' names are told only with group_names (they are
// then kept whole while open); what is open at once is kept in room.
std::uint64_t ConvertTellingShapes(ByteSource& source, OutputLineSink sink, ShapeSpanEvents& events,
                                   bool group_names = false, StackRoom room = {});

}  // namespace ase2heat
