#pragma once

#include <cstdint>
#include <optional>

#include "shape_spans.hpp"

namespace ase2heat::ui {

// The events of a conversion passed on to the recorder of the preview's
// shapes, with the shape objects counted on the way: a count of 0 then
// says why (CountNote) without reading the file again.
class ShapeObjectCounter final : public ShapeSpanEvents {
  public:
    explicit ShapeObjectCounter(ShapeSpanEvents& next) : next_(next) {}
    void SpanStarts(std::uint64_t first_line, std::optional<std::uint64_t> ordinal,
                    const OpenGroups& groups, std::uint64_t groups_kept) override {
        next_.SpanStarts(first_line, ordinal, groups, groups_kept);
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

}  // namespace ase2heat::ui
