#pragma once

#include <cstdint>
#include <optional>

#include "line_shapes.hpp"
#include "shape_spans.hpp"
#include "stack_file.hpp"

namespace ase2heat::ui {

// The events of a conversion passed on to the recorder of the preview's
// shapes, with the shape objects counted on the way: a count of 0 then
// says why (CountNote) without reading the file again.
class ShapeObjectCounter final : public ShapeSpanEvents {
  public:
    explicit ShapeObjectCounter(ShapeSpanEvents& next) : next_(next) {}
    void SpanStarts(std::uint64_t first_line, std::optional<std::uint64_t> place,
                    const OpenGroups& groups, std::uint64_t groups_kept) override {
        next_.SpanStarts(first_line, place, groups, groups_kept);
    }
    void ShapeClosed(const ShapeFacts& shape, const OpenGroups& groups) override {
        ++shape_objects_;
        next_.ShapeClosed(shape, groups);
    }
    std::uint64_t shape_objects() const { return shape_objects_; }

  private:
    ShapeSpanEvents& next_;
    std::uint64_t shape_objects_ = 0;
};

// What a whole file's conversion tells the window: the count, which shape
// object each line came from, and how many shape objects there were.
struct ShapesTold {
    std::uint64_t count = 0;
    shape::LineShapes shapes;
    std::uint64_t shape_objects = 0;
};

// Converts every line of source into sink as Browse does, told by shape.
inline ShapesTold ConvertTellingShapesCounted(ByteSource& source, OutputLineSink sink) {
    shape::LineShapesRecorder recorder;
    ShapeObjectCounter counted(recorder);
    ShapesTold told;
    told.count = ConvertTellingShapes(source, sink, counted, false, StackInTemporaryFile());
    told.shapes = recorder.Take(told.count);
    told.shape_objects = counted.shape_objects();
    return told;
}

}  // namespace ase2heat::ui
