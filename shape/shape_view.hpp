#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "shape.hpp"

namespace ase2heat::shape {

// Where a shape is seen from: shape coordinates to pixels of a view, x
// growing to the right and y upwards (3ds Max's top view), one scale for
// both axes.
//
// Any finite coordinates are seen, from denormals to shapes 1.7e308 apart:
// a coordinate is measured from the shape's lowest corner (in halves where
// the distance is more than a double holds) and taken to the shape's own
// unit, the power of two nearest its extent (an exact step, in two so that
// neither over- or underflows); only then is it scaled to pixels. The scale keeps within what a
// double can show, so no zoom ever leaves it infinite or zero.
struct ViewPoint {
    double x;
    double y;
};

// A view point in extended precision, whose range holds any finite point
// seen at any zoom (a double overflows past 1.7e308 pixels, which a kept
// view of a small shape reaches on a far point); cut to an area before it
// becomes a ViewPoint.
struct WideViewPoint {
    long double x;
    long double y;
};

class ShapeView {
  public:
    // The whole of bounds, fitted into a view of width by height pixels with
    // margin pixels on every side, centred.
    static ShapeView Fit(const Bounds& bounds, double width, double height, double margin);

    ViewPoint ToView(double x, double y) const {
        return {Units(x, origin_x_) * scale_ + dx_, dy_ - Units(y, origin_y_) * scale_};
    }
    ViewPoint ToView(const ShapePoint& p) const { return ToView(p.x, p.y); }
    WideViewPoint ToWideView(double x, double y) const {
        return {WideUnits(x, origin_x_) * scale_ + dx_, dy_ - WideUnits(y, origin_y_) * scale_};
    }
    // Where x, y lies from the shape's lowest corner in the shape's units: a
    // point's place before the scale and the pan, the same in every view
    // of the shape. A point of the shape is at most two units from it.
    ViewPoint InUnits(double x, double y) const {
        return {Units(x, origin_x_), Units(y, origin_y_)};
    }
    // Pixels per unit.
    double scale() const { return scale_; }

    // Zoomed by factor about the view point at, which stays where it is,
    // as far as the scale's limits allow.
    ShapeView ZoomedAbout(double factor, ViewPoint at) const;
    // Moved by dx, dy pixels.
    ShapeView Panned(double dx, double dy) const;

    // How a picture drawn in view `from` of the same bounds maps onto this
    // view: this view's x is scale * from's x + dx, its y scale * from's y +
    // dy. Nothing when the views are of different bounds.
    struct Mapping {
        double scale;
        double dx;
        double dy;
    };
    std::optional<Mapping> MappingFrom(const ShapeView& from) const;

    bool operator==(const ShapeView&) const = default;

  private:
    ShapeView() = default;

    // How many of the shape's units v lies from origin.
    double Units(double v, double origin) const {
        const double distance = v - origin;
        return std::isfinite(distance) ? distance * unit_a_ * unit_b_
                                       : (v / 2 - origin / 2) * unit_a_ * (unit_b_ * 2);
    }

    long double WideUnits(double v, double origin) const {
        return (static_cast<long double>(v) - origin) * unit_a_ * unit_b_;
    }

    // The shape's unit is 1 / (unit_a_ * unit_b_), a power of two.
    double unit_a_ = 1;
    double unit_b_ = 1;
    // The shape's lowest corner.
    double origin_x_ = 0;
    double origin_y_ = 0;
    // Pixels per unit, and where the origin is in the view.
    double scale_ = 1;
    double dx_ = 0;
    double dy_ = 0;
};

// The point nearest to at within radius pixels, one exactly radius away
// included, as its index in points; of points equally near, the first in
// order, so a closed shape's repeated first vertex picks its first line.
std::optional<std::size_t> NearestPoint(const std::vector<ShapePoint>& points,
                                        const ShapeView& view, ViewPoint at, double radius);

}  // namespace ase2heat::shape
