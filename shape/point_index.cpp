#include "point_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "last_at_or_before.hpp"
#include "shape.hpp"
#include "shape_view.hpp"

namespace ase2heat::shape {

namespace {

// Where the search in rings gives up on the grid's own bound: a bound is
// made a little smaller than it is, since a point on a cell's edge may
// round into the cell beside it.
constexpr double kBoundSlack = 1e-6;

}  // namespace

PointIndex::PointIndex(const std::vector<ShapePoint>& points, const Bounds& bounds) {
    const std::size_t n = points.size();
    const double extent_x = bounds.max_x - bounds.min_x;
    const double extent_y = bounds.max_y - bounds.min_y;
    if (n == 0 || n >= std::numeric_limits<std::uint32_t>::max() || !std::isfinite(extent_x) ||
        !std::isfinite(extent_y)) {
        return;
    }
    // About one point a cell, the cells as near square as the bounds allow.
    const auto count = static_cast<double>(n);
    double columns = 1;
    if (extent_x > 0 && extent_y > 0) {
        columns = std::ceil(std::sqrt(count * std::min(extent_x / extent_y, count)));
    } else if (extent_x > 0) {
        columns = count;
    }
    columns = std::clamp(columns, 1.0, count);
    const double rows = extent_y > 0 ? std::clamp(std::ceil(count / columns), 1.0, count) : 1;
    columns_ = static_cast<std::size_t>(columns);
    rows_ = static_cast<std::size_t>(rows);
    cell_width_ = extent_x > 0 ? extent_x / columns : 1;
    cell_height_ = extent_y > 0 ? extent_y / rows : 1;
    // Bounds too small for cells a double can measure (denormals).
    if (!std::isnormal(cell_width_) || !std::isnormal(cell_height_)) {
        return;
    }
    min_x_ = bounds.min_x;
    min_y_ = bounds.min_y;

    // A counting sort: the points of each cell, in their own order.
    starts_.assign(columns_ * rows_ + 1, 0);
    std::vector<std::uint32_t> cells(n);
    for (std::size_t i = 0; i < n; ++i) {
        cells[i] = static_cast<std::uint32_t>(Row(points[i].y) * columns_ + Column(points[i].x));
        ++starts_[cells[i] + 1];
    }
    for (std::size_t c = 1; c < starts_.size(); ++c) {
        starts_[c] += starts_[c - 1];
    }
    order_.resize(n);
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        order_[next[cells[i]]++] = static_cast<std::uint32_t>(i);
    }
    gridded_ = true;
}

std::size_t PointIndex::Column(double x) const {
    const double column = std::floor((x - min_x_) / cell_width_);
    return static_cast<std::size_t>(std::clamp(column, 0.0, static_cast<double>(columns_ - 1)));
}

std::size_t PointIndex::Row(double y) const {
    const double row = std::floor((y - min_y_) / cell_height_);
    return static_cast<std::size_t>(std::clamp(row, 0.0, static_cast<double>(rows_ - 1)));
}

// Nearest's steps, below, are inline functions: each is called only from
// Nearest, and a hover over a large shape pays for every call they would
// otherwise cost (some 7% of a search over two million points).

std::optional<std::size_t> PointIndex::Nearest(const std::vector<ShapePoint>& points,
                                               const ShapeView& view, ViewPoint at, double radius,
                                               Searched* searched) const {
    if (!gridded_ || points.size() != order_.size()) {
        return NearestPoint(points, view, at, radius);
    }
    const Cell centre = CellUnder(view, at);
    const double side = CellSide(view);
    if (RingsCostMoreThanAll(side, radius, points.size())) {
        return NearestPoint(points, view, at, radius);
    }
    return SearchRings(points, view, at, radius, centre, side, searched);
}

// The cell under the pointer (the nearest one when it is outside the grid),
// found with the view's own map, in which x grows with the column and y
// falls with the row: no map back from pixels is needed.
inline PointIndex::Cell PointIndex::CellUnder(const ShapeView& view, ViewPoint at) const {
    const std::size_t column = LastAtOrBefore(0, columns_ - 1, [&](std::size_t c) {
        return view.ToView(min_x_ + static_cast<double>(c) * cell_width_, min_y_).x <= at.x;
    });
    const std::size_t row = LastAtOrBefore(0, rows_ - 1, [&](std::size_t r) {
        return view.ToView(min_x_, min_y_ + static_cast<double>(r) * cell_height_).y >= at.y;
    });
    return {column, row};
}

// A cell's least side in pixels (0 when the view measures none): a cell r
// rings out is at least r - 1 of them away.
inline double PointIndex::CellSide(const ShapeView& view) const {
    const ViewPoint corner = view.ToView(min_x_, min_y_);
    const ViewPoint across = view.ToView(min_x_ + cell_width_, min_y_ + cell_height_);
    const double side = std::min(std::abs(across.x - corner.x), std::abs(corner.y - across.y));
    return side >= 0 ? side : 0;
}

// A shape seen as a speck has cells far smaller than a pixel, and the rings
// within the radius hold more of them than the shape has points: measuring
// every point is then the quicker (a ten-million-point track zoomed out 20
// notches, 15 ms against some 50).
inline bool PointIndex::RingsCostMoreThanAll(double side, double radius, std::size_t points) const {
    const double reach = std::ceil(radius / side) + 2;
    const double reached = std::min(static_cast<double>(columns_), 2 * reach + 1) *
                           std::min(static_cast<double>(rows_), 2 * reach + 1);
    return !(reached < static_cast<double>(points));
}

// Measures the points of the cells ring by ring out from centre, until no
// cell further out can hold a point nearer than the nearest found or
// within the radius. The nearest found so far stays in locals of this
// loop (in registers), which is why measure is a lambda of it.
inline std::optional<std::size_t> PointIndex::SearchRings(const std::vector<ShapePoint>& points,
                                                          const ShapeView& view, ViewPoint at,
                                                          double radius, Cell centre, double side,
                                                          Searched* searched) const {
    std::optional<std::size_t> nearest;
    double best = radius * radius;
    const auto measure = [&](std::size_t c, std::size_t r) {
        const std::size_t cell = r * columns_ + c;
        for (std::uint32_t k = starts_[cell]; k < starts_[cell + 1]; ++k) {
            const std::size_t i = order_[k];
            const ViewPoint p = view.ToView(points[i]);
            const double d = (p.x - at.x) * (p.x - at.x) + (p.y - at.y) * (p.y - at.y);
            if (d < best || (d == best && (!nearest || i < *nearest))) {
                best = d;
                nearest = i;
            }
        }
    };
    const std::size_t column = centre.column;
    const std::size_t row = centre.row;
    const std::size_t most_rings = std::max({column, columns_ - 1 - column, row, rows_ - 1 - row});
    for (std::size_t ring = 0; ring <= most_rings; ++ring) {
        if (ring >= 2) {
            const double bound = static_cast<double>(ring - 1) * side * (1 - kBoundSlack);
            if (bound > radius || bound * bound > best) {
                break;
            }
        }
        // The cells of this ring inside the grid: its top and bottom rows,
        // then its left and right columns between them. Only those are gone
        // through: far out, a grid of one row or column (points on a line)
        // has a cell or two in each of very many rings.
        const std::size_t left = column >= ring ? column - ring : 0;
        const std::size_t right = std::min(column + ring, columns_ - 1);
        const bool top_in = row >= ring;
        const bool bottom_in = ring > 0 && row + ring < rows_;
        if (top_in || bottom_in) {
            for (std::size_t c = left; c <= right; ++c) {
                if (searched != nullptr) {
                    ++searched->cells;
                }
                if (top_in) {
                    measure(c, row - ring);
                }
                if (bottom_in) {
                    measure(c, row + ring);
                }
            }
        }
        const bool left_in = ring > 0 && column >= ring;
        const bool right_in = ring > 0 && column + ring < columns_;
        if (left_in || right_in) {
            // Between the top and bottom rows, which were measured above.
            const std::size_t first = row >= ring ? row - ring + 1 : 0;
            const std::size_t last = std::min(row + ring - 1, rows_ - 1);
            for (std::size_t r = first; r <= last; ++r) {
                if (searched != nullptr) {
                    ++searched->cells;
                }
                if (left_in) {
                    measure(column - ring, r);
                }
                if (right_in) {
                    measure(column + ring, r);
                }
            }
        }
    }
    return nearest;
}

}  // namespace ase2heat::shape
