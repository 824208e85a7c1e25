#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ase2heat::shape {

// shape.hpp holds a PointIndex in each Shape, and shape_view.hpp holds
// the view it answers in.
struct Bounds;
struct ShapePoint;
struct ViewPoint;
class ShapeView;

// The points of a shape sorted into a grid over their bounds, about one
// point a cell, so that the point under the pointer is found among the few
// near it, not by measuring every point: a hover, a wheel notch or a click
// over ten million points costs microseconds, not 40 ms. It is made once
// with the shape, on the worker that reads it.
//
// Nearest() answers exactly as NearestPoint() over all the points does:
// distances are measured in the view's pixels the same way, and of points
// equally near the first in order wins. The grid only decides which points
// are measured: cells are searched in rings out from the pointer's, and
// the search stops once no cell further out can hold a point nearer than
// the nearest found or within the radius.
class PointIndex {
  public:
    PointIndex() = default;
    PointIndex(const std::vector<ShapePoint>& points, const Bounds& bounds);

    // What a search went through: the places of the grid it looked at for
    // cells to measure (for the tests of its cost: it never goes through
    // more than the grid has cells, whatever the view).
    struct Searched {
        std::size_t cells = 0;
    };

    // The point of points (those the index was made of) nearest to at
    // within radius pixels of view, as NearestPoint.
    std::optional<std::size_t> Nearest(const std::vector<ShapePoint>& points, const ShapeView& view,
                                       ViewPoint at, double radius,
                                       Searched* searched = nullptr) const;

  private:
    // The cell of a shape coordinate along one axis.
    std::size_t Column(double x) const;
    std::size_t Row(double y) const;

    // Nearest's steps: the cell under the pointer, the least side of a
    // cell in pixels, whether the rings within the radius would cost more
    // than measuring every point, and the walk through the rings out from
    // that cell. Defined in the .cpp (which says why inline).
    struct Cell {
        std::size_t column;
        std::size_t row;
    };
    inline Cell CellUnder(const ShapeView& view, ViewPoint at) const;
    inline double CellSide(const ShapeView& view) const;
    inline bool RingsCostMoreThanAll(double side, double radius, std::size_t points) const;
    inline std::optional<std::size_t> SearchRings(const std::vector<ShapePoint>& points,
                                                  const ShapeView& view, ViewPoint at,
                                                  double radius, Cell centre, double side,
                                                  Searched* searched) const;

    // No grid (none made, or bounds whose extent no double holds): every
    // point is measured.
    bool gridded_ = false;
    double min_x_ = 0;
    double min_y_ = 0;
    // Shape units per cell.
    double cell_width_ = 1;
    double cell_height_ = 1;
    std::size_t columns_ = 0;
    std::size_t rows_ = 0;
    // The points of cell c are order_[starts_[c]] to order_[starts_[c + 1]],
    // in the points' own order.
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> order_;
};

}  // namespace ase2heat::shape
