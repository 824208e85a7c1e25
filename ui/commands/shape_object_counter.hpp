#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "line_shapes.hpp"
#include "shape_listing.hpp"
#include "shape_spans.hpp"
#include "stack_file.hpp"

namespace ase2heat::ui {

// The events of a conversion passed on to the recorder of the preview's
// shapes, with the shape objects counted on the way: a count of 0 then
// says why (CountNote) without reading the file again. Each is listed as
// the chooser's row too, so that Shapes... needs no reading of its own,
// which would hold the file open again just as an exporter may rename a
// new export over it (Windows refuses that while the file is open).
class ShapeObjectCounter final : public ShapeSpanEvents {
  public:
    explicit ShapeObjectCounter(ShapeSpanEvents& next) : next_(next) {}
    void SpanStarts(std::uint64_t first_line, std::optional<std::uint64_t> place,
                    const OpenGroups& groups, std::uint64_t groups_kept) override {
        next_.SpanStarts(first_line, place, groups, groups_kept);
    }
    void ShapeClosed(const ShapeFacts& shape, const OpenGroups& groups) override {
        ++shape_objects_;
        rows_.push_back(WindowRow(shape, groups));
        next_.ShapeClosed(shape, groups);
    }
    std::uint64_t shape_objects() const { return shape_objects_; }
    // The rows, in the order the shapes closed (as ForEachShapeRow gives
    // them); the conversion must keep the groups' names.
    std::vector<ShapeRow> TakeRows() { return std::move(rows_); }

  private:
    ShapeSpanEvents& next_;
    std::uint64_t shape_objects_ = 0;
    std::vector<ShapeRow> rows_;
};

// What a whole file's conversion tells the window: the count, which shape
// object each line came from, and how many shape objects there were.
struct ShapesTold {
    std::uint64_t count = 0;
    shape::LineShapes shapes;
    std::uint64_t shape_objects = 0;
    // The chooser's rows of them, as ForEachShapeRow would read them.
    std::vector<ShapeRow> rows;
};

// Converts every line of source into sink as Browse does, told by shape.
inline ShapesTold ConvertTellingShapesCounted(ByteSource& source, OutputLineSink sink) {
    shape::LineShapesRecorder recorder;
    ShapeObjectCounter counted(recorder);
    ShapesTold told;
    // The groups' names are kept for the rows' groups field.
    told.count = ConvertTellingShapes(source, sink, counted, true, StackInTemporaryFile());
    told.shapes = recorder.Take(told.count);
    told.shape_objects = counted.shape_objects();
    told.rows = counted.TakeRows();
    return told;
}

}  // namespace ase2heat::ui
