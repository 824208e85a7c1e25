/*
 * Maps shape coordinates to pixels and works out what to draw there. A ShapeView is immutable:
 * fitting, zooming and panning each return a new one. ThinnedPath turns shape points into pixels,
 * and RoomForDots and DirectionArrows measure a pixel path of that kind. NearestPoint goes back
 * from a pixel to an index in the shape's own points.
 */
#include "shape_view.hpp"

#include <algorithm>
#include <cmath>

namespace ase2heat::ui {

namespace {

// Below this many pixels a segment carries no arrowhead.
constexpr double kShortestArrowSegment = 24;
// Dots need this many pixels between points, on average.
constexpr double kDotSpacing = 6;

}  // namespace

ShapeView ShapeView::Fit(const Bounds& bounds, double width, double height, double margin) {
    const double room_x = std::max(width - 2 * margin, 1.0);
    const double room_y = std::max(height - 2 * margin, 1.0);
    const double extent_x = bounds.max_x - bounds.min_x;
    // The smaller ratio wins, so both axes fit: bounds 100 by 20 in a 220 by 120 view with margin
    // 10 give min(200 / 100, 100 / 20) = 2.
    const double extent_y = bounds.max_y - bounds.min_y;
    // A single point, or points on one line, still get a finite scale.
    double scale = std::min(extent_x > 0 ? room_x / extent_x : HUGE_VAL,
                            extent_y > 0 ? room_y / extent_y : HUGE_VAL);
    if (!std::isfinite(scale)) {
        scale = 1;
    }
    const double centre_x = (bounds.min_x + bounds.max_x) / 2;
    const double centre_y = (bounds.min_y + bounds.max_y) / 2;
    // The y offset adds the centre because ToView subtracts y, which puts the centre of the bounds
    // at the centre of the view.
    return {scale, width / 2 - centre_x * scale, height / 2 + centre_y * scale};
}

ShapeView ShapeView::ZoomedAbout(double factor, ViewPoint at) const {
    // Scaling each offset's distance from the fixed point keeps that point still: with at.x 100,
    // dx_ 20 and factor 2 the new offset is -60, and 80 * 2 - 60 is 100 again.
    return {scale_ * factor, at.x - (at.x - dx_) * factor, at.y - (at.y - dy_) * factor};
}

ShapeView ShapeView::Panned(double dx, double dy) const {
    return {scale_, dx_ + dx, dy_ + dy};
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
        // Measured from the last point kept, not the previous one, so many tiny steps still add up
        // to a kept point.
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
    // Also keeps the division below from seeing zero segments.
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
        // Squared distances save a root. A point exactly at the radius counts, and of equally near
        // points the last wins.
        if (d <= best) {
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
    // Rounding the step up keeps within the limit: 79 long segments with most 40 give step 2 and
    // 40 arrows.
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
    // The given position is the middle of the head, so tip and back lie half a length either way.
    // Turning (dx, dy) into (-dy, dx) gives the sideways direction for the two back corners.
    const ViewPoint back{arrow.at.x - arrow.dx * half_length, arrow.at.y - arrow.dy * half_length};
    return {{{arrow.at.x + arrow.dx * half_length, arrow.at.y + arrow.dy * half_length},
             {back.x - arrow.dy * half_width, back.y + arrow.dx * half_width},
             {back.x + arrow.dy * half_width, back.y - arrow.dx * half_width}}};
}

}  // namespace ase2heat::ui
