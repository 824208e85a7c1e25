#include "shape_view.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace ase2heat::shape {

namespace {

// Pixels per unit of the shape (whose extent is 1 to 2 units): from a whole
// shape in a thousandth of a pixel to the last bit of its coordinates.
constexpr double kLeastScale = 1e-3;
constexpr double kMostScale = 1e15;

// The exponent of the power of two at or below the larger extent of
// bounds; 0 for a single point.
int UnitExponent(const Bounds& bounds) {
    std::optional<int> exponent;
    for (const auto& [low, high] :
         {std::pair{bounds.min_x, bounds.max_x}, std::pair{bounds.min_y, bounds.max_y}}) {
        const double extent = high - low;
        if (extent > 0) {
            // Points 1.7e308 apart are further apart than a double holds.
            const int e =
                std::isfinite(extent) ? std::ilogb(extent) : std::ilogb(high / 2 - low / 2) + 1;
            exponent = std::max(exponent.value_or(e), e);
        }
    }
    return exponent.value_or(0);
}

}  // namespace

ShapeView ShapeView::Fit(const Bounds& bounds, double width, double height, double margin) {
    ShapeView view;
    const int exponent = UnitExponent(bounds);
    view.unit_a_ = std::ldexp(1.0, -(exponent / 2));
    view.unit_b_ = std::ldexp(1.0, -(exponent - exponent / 2));
    view.origin_x_ = bounds.min_x;
    view.origin_y_ = bounds.min_y;
    const double extent_x = view.Units(bounds.max_x, bounds.min_x);
    const double extent_y = view.Units(bounds.max_y, bounds.min_y);
    const double room_x = std::max(width - 2 * margin, 1.0);
    const double room_y = std::max(height - 2 * margin, 1.0);
    // A single point, or points on one line, still get a finite scale.
    double scale = std::min(extent_x > 0 ? room_x / extent_x : HUGE_VAL,
                            extent_y > 0 ? room_y / extent_y : HUGE_VAL);
    if (!std::isfinite(scale)) {
        scale = 1;
    }
    view.scale_ = std::clamp(scale, kLeastScale, kMostScale);
    view.dx_ = width / 2 - extent_x / 2 * view.scale_;
    view.dy_ = height / 2 + extent_y / 2 * view.scale_;
    return view;
}

ShapeView ShapeView::ZoomedAbout(double factor, ViewPoint at) const {
    ShapeView view = *this;
    view.scale_ = std::clamp(scale_ * factor, kLeastScale, kMostScale);
    const double applied = view.scale_ / scale_;
    view.dx_ = at.x - (at.x - dx_) * applied;
    view.dy_ = at.y - (at.y - dy_) * applied;
    return view;
}

ShapeView ShapeView::Panned(double dx, double dy) const {
    ShapeView view = *this;
    view.dx_ += dx;
    view.dy_ += dy;
    return view;
}

std::optional<ShapeView::Mapping> ShapeView::MappingFrom(const ShapeView& from) const {
    if (from.unit_a_ != unit_a_ || from.unit_b_ != unit_b_ || from.origin_x_ != origin_x_ ||
        from.origin_y_ != origin_y_) {
        return std::nullopt;
    }
    const double scale = scale_ / from.scale_;
    return Mapping{scale, dx_ - from.dx_ * scale, dy_ - from.dy_ * scale};
}

std::optional<std::size_t> NearestPoint(const std::vector<ShapePoint>& points,
                                        const ShapeView& view, ViewPoint at, double radius) {
    std::optional<std::size_t> nearest;
    double best = radius * radius;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ViewPoint p = view.ToView(points[i]);
        const double d = (p.x - at.x) * (p.x - at.x) + (p.y - at.y) * (p.y - at.y);
        if (d < best || (d == best && !nearest)) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

}  // namespace ase2heat::shape
