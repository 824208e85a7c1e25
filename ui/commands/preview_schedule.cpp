#include "preview_schedule.hpp"

#include <cmath>
#include <utility>

namespace ase2heat::ui {

namespace {

// Measured on the window's thread: a segment between random points
// (Qt, antialiased, 10,000 in 40 ms; GDI 50,000 in 180 ms), and a pixel
// filled white, drawn over and copied to the window (a 3840 by 2100
// preview of 6 points kept the Qt window waiting 20 ms a pan).
constexpr double kMsPerPoint = 0.004;
constexpr double kMsPerPixel = 2e-6;

// The most a stand-in is stretched or shrunk, and moved in pixels.
constexpr double kMostStretch = 1e3;
constexpr double kMostMove = 1e6;

}  // namespace

bool DrawnAtOnce(std::size_t points, double width, double height) {
    const double ms = static_cast<double>(points) * kMsPerPoint +
                      std::max(width, 0.0) * std::max(height, 0.0) * kMsPerPixel;
    return ms <= kMostMsDrawnAtOnce;
}

bool StandsIn(const shape::ShapeView::Mapping& mapping) {
    return mapping.scale < kMostStretch && mapping.scale > 1 / kMostStretch &&
           std::abs(mapping.dx) < kMostMove && std::abs(mapping.dy) < kMostMove;
}

void KeptForPans::Keep(std::shared_ptr<const shape::KeptPoints> kept) {
    if (kept) {
        kept_ = std::move(kept);
    }
}

}  // namespace ase2heat::ui
