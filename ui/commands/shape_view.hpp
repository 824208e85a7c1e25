#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "shape.hpp"

namespace ase2heat::ui {

// Where a shape is seen from: shape coordinates to pixels of a view, x
// growing to the right and y upwards (3ds Max's top view), one scale for
// both axes.
struct ViewPoint {
    double x;
    double y;
};

class ShapeView {
  public:
    // The whole of bounds, fitted into a view of width by height pixels with
    // margin pixels on every side, centred.
    static ShapeView Fit(const Bounds& bounds, double width, double height, double margin);

    ViewPoint ToView(double x, double y) const { return {x * scale_ + dx_, dy_ - y * scale_}; }
    ViewPoint ToView(const ShapePoint& p) const { return ToView(p.x, p.y); }

    // Zoomed by factor about the view point at, which stays where it is.
    ShapeView ZoomedAbout(double factor, ViewPoint at) const;
    // Moved by dx, dy pixels.
    ShapeView Panned(double dx, double dy) const;

    double scale() const { return scale_; }

  private:
    ShapeView(double scale, double dx, double dy) : scale_(scale), dx_(dx), dy_(dy) {}

    double scale_;
    double dx_;
    double dy_;
};

// The path through points as the view shows it, with the points left out
// that lie within half a pixel of the last one kept: a large path is drawn
// with what its pixels can show, never more than a pixel from the whole
// one. The first and last points are always kept.
std::vector<ViewPoint> ThinnedPath(const std::vector<ShapePoint>& points, const ShapeView& view);

// Whether a path's points stand far enough apart on average to be shown as
// dots without running together.
bool RoomForDots(const std::vector<ViewPoint>& path);

// The point nearest to at within radius pixels, as its index in points.
std::optional<std::size_t> NearestPoint(const std::vector<ShapePoint>& points,
                                        const ShapeView& view, ViewPoint at, double radius);

// Arrowheads that show the direction of travel: at the middle of segments
// long enough to carry one, spread along the path, at most `most` of them.
struct Arrow {
    ViewPoint at;
    // The direction of travel, a unit vector in view coordinates.
    double dx;
    double dy;
};
std::vector<Arrow> DirectionArrows(const std::vector<ViewPoint>& path, std::size_t most = 40);

// The three corners of an arrowhead, 9 by 7 pixels at scale 1, its tip
// ahead.
std::array<ViewPoint, 3> ArrowHead(const Arrow& arrow, double scale = 1);

}  // namespace ase2heat::ui
