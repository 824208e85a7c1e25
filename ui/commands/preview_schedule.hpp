#pragma once

#include <cstddef>
#include <memory>

#include "preview_picture.hpp"
#include "shape_view.hpp"

namespace ase2heat::ui {

// When the shape preview draws, the same in both windows: which picture is
// drawn at once and which by a worker, when the last picture stands in for
// the one being drawn, and which points a pan is drawn from.

// Whether a picture of `points` points over width by height device pixels
// is drawn at once, on the window's thread, or by a worker while the last
// picture stands in. Its cost grows with both: a point's segment some 4
// microseconds (random points crossing the picture), and every pixel is
// filled, drawn on and copied to the window. A picture drawn at once takes
// at most kMostMsDrawnAtOnce; a 4K window is an ordinary desktop.
inline constexpr double kMostMsDrawnAtOnce = 20;
bool DrawnAtOnce(std::size_t points, double width, double height);

// Whether the last finished picture, placed in the view now asked for by
// mapping, stands in for the picture being drawn: not when it is stretched
// past a thousand times either way (a blur, or a speck) or moved further
// than a toolkit's coordinates take.
bool StandsIn(const shape::ShapeView::Mapping& mapping);

// What the last picture kept, for the pans after it (see PicturePoints):
// a picture that kept too much to be worth it (nothing) leaves the one
// before.
class KeptForPans {
  public:
    void Keep(std::shared_ptr<const shape::KeptPoints> kept);
    const std::shared_ptr<const shape::KeptPoints>& kept() const { return kept_; }

  private:
    std::shared_ptr<const shape::KeptPoints> kept_;
};

}  // namespace ase2heat::ui
