#include "shape_view.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace ase2heat::ui {

namespace {

// Below this many pixels a segment carries no arrowhead.
constexpr double kShortestArrowSegment = 24;
// Dots need this many pixels between points, on average.
constexpr double kDotSpacing = 6;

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

std::vector<ViewPoint> ThinnedPath(const std::vector<ShapePoint>& points, const ShapeView& view) {
    std::vector<ViewPoint> path;
    if (points.empty()) {
        return path;
    }
    path.push_back(view.ToView(points.front()));
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const ViewPoint p = view.ToView(points[i]);
        const ViewPoint& last = path.back();
        if (std::abs(p.x - last.x) >= 0.5 || std::abs(p.y - last.y) >= 0.5) {
            path.push_back(p);
        }
    }
    if (points.size() > 1) {
        path.push_back(view.ToView(points.back()));
    }
    return path;
}

bool RoomForDots(const std::vector<ViewPoint>& path) {
    if (path.size() < 2) {
        return true;
    }
    double length = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        length += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    }
    return length / static_cast<double>(path.size() - 1) >= kDotSpacing;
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

std::vector<Arrow> DirectionArrows(const std::vector<ViewPoint>& path, std::size_t most) {
    std::vector<std::size_t> long_segments;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y) >=
            kShortestArrowSegment) {
            long_segments.push_back(i);
        }
    }
    std::vector<Arrow> arrows;
    const std::size_t step = long_segments.size() / std::max<std::size_t>(most, 1) + 1;
    for (std::size_t k = 0; k < long_segments.size(); k += step) {
        const ViewPoint& from = path[long_segments[k] - 1];
        const ViewPoint& to = path[long_segments[k]];
        const double length = std::hypot(to.x - from.x, to.y - from.y);
        arrows.push_back({{(from.x + to.x) / 2, (from.y + to.y) / 2},
                          (to.x - from.x) / length,
                          (to.y - from.y) / length});
    }
    return arrows;
}

std::array<ViewPoint, 3> ArrowHead(const Arrow& arrow, double scale) {
    const double half_length = 4.5 * scale;
    const double half_width = 3.5 * scale;
    const ViewPoint back{arrow.at.x - arrow.dx * half_length, arrow.at.y - arrow.dy * half_length};
    return {{{arrow.at.x + arrow.dx * half_length, arrow.at.y + arrow.dy * half_length},
             {back.x - arrow.dy * half_width, back.y + arrow.dx * half_width},
             {back.x + arrow.dy * half_width, back.y - arrow.dx * half_width}}};
}

}  // namespace ase2heat::ui
