#include "preview_controller.hpp"

#include <cmath>

#include "preview_design.hpp"
#include "preview_window_design.hpp"

namespace ase2heat::ui {

PreviewController::PreviewController(std::size_t break_size)
    : break_size_(break_size), view_(shape::ShapeView::Fit({}, 1, 1, 0)) {}

PreviewController::Changes PreviewController::SetShape(std::shared_ptr<const shape::Shape> shape) {
    shape_ = std::move(shape);
    Changes changes{.picture = true, .status = true};
    if (!fitted_ || new_file_) {
        new_file_ = false;
        Fit();
    }
    if (highlighted_ && *highlighted_ >= shape_->points.size()) {
        highlighted_.reset();
    }
    hovered_.reset();
    status_ = StatusText();
    return changes;
}

PreviewController::Changes PreviewController::ShapeRead(std::uint64_t reading,
                                                        std::shared_ptr<const shape::Shape> shape) {
    if (!reading_.Arrived(reading)) {
        return {};  // the box changed since
    }
    return SetShape(std::move(shape));
}

void PreviewController::FitNextShape() {
    new_file_ = true;
}

PreviewController::Changes PreviewController::Resize(double width, double height, double pixel) {
    width_ = width;
    height_ = height;
    pixel_ = pixel;
    // A view the user zoomed or panned is kept; a fitted one fits the new size.
    if (whole_ || !fitted_ || new_file_ || !shape_) {
        return Fit();
    }
    return {.picture = true};
}

PreviewController::Changes PreviewController::Fit() {
    const shape::Bounds bounds = shape_ ? shape_->bounds : shape::Bounds{};
    view_ = shape::ShapeView::Fit(bounds, width_, height_, shape::style::kMargin * pixel_);
    fitted_ = shape_ && !shape_->points.empty();
    whole_ = true;
    return {.picture = true};
}

PreviewController::Changes PreviewController::Zoom(double factor, shape::ViewPoint at) {
    view_ = view_.ZoomedAbout(factor, at);
    whole_ = false;
    return {.picture = true};
}

PreviewController::Changes PreviewController::Pan(double dx, double dy) {
    view_ = view_.Panned(dx, dy);
    whole_ = false;
    return {.picture = true};
}

std::optional<std::size_t> PreviewController::PointNear(shape::ViewPoint at) const {
    if (!shape_) {
        return std::nullopt;
    }
    return shape_->index.Nearest(shape_->points, view_, at, preview::kPickRadius * pixel_);
}

std::string PreviewController::StatusText() const {
    if (!shape_) {
        return {};
    }
    return hovered_ ? shape::PointSummary(*shape_, shape_->points[*hovered_])
                    : shape::ShapeSummary(*shape_);
}

PreviewController::Changes PreviewController::Hover(std::optional<std::size_t> point) {
    if (point == hovered_) {
        return {};
    }
    hovered_ = point;
    status_ = StatusText();
    return {.status = true};
}

PreviewController::Changes PreviewController::Press(shape::ViewPoint at) {
    press_ = last_drag_ = at;
    dragged_ = false;
    return {};
}

PreviewController::Changes PreviewController::Move(shape::ViewPoint at) {
    if (!press_) {
        return Hover(PointNear(at));
    }
    dragged_ =
        dragged_ || std::hypot(at.x - press_->x, at.y - press_->y) >= preview::kDragStart * pixel_;
    if (!dragged_) {
        return {};
    }
    const Changes changes = Pan(at.x - last_drag_.x, at.y - last_drag_.y);
    last_drag_ = at;
    return changes;
}

PreviewController::Changes PreviewController::Release(shape::ViewPoint at) {
    if (!press_) {
        return {};
    }
    press_.reset();
    if (dragged_) {
        dragged_ = false;
        return {};
    }
    const std::optional<std::size_t> point = PointNear(at);
    if (!point) {
        return {};
    }
    if (!reading_.ShapeIsTheBoxs()) {
        return {.reload = true};  // the click was on a shape the box no longer has
    }
    const shape::ShapePoint& p = shape_->points[*point];
    const std::size_t start = shape::BoxPositionOfLine(*shape_, p.line, break_size_);
    Changes changes = CaretAt(start);
    changes.select = true;
    changes.select_start = start;
    changes.select_end = start + shape::LineOf(*shape_, p).size();
    return changes;
}

PreviewController::Changes PreviewController::Leave() {
    return press_ ? Changes{} : Hover(std::nullopt);
}

PreviewController::Changes PreviewController::DoubleClick() {
    return Fit();
}

PreviewController::Changes PreviewController::Wheel(double notches, shape::ViewPoint at) {
    if (notches == 0) {
        return {};  // a sideways turn: no zoom, and a fitted view stays fitted
    }
    Changes changes = Zoom(std::pow(preview::kZoomStep, notches), at);
    // The zoom moves points under the pointer, or away from it.
    if (!press_) {
        changes.status = Hover(PointNear(at)).status;
    }
    return changes;
}

PreviewController::Changes PreviewController::Press(Key key) {
    const shape::ViewPoint centre{width_ / 2, height_ / 2};
    const double step = preview::kPanStep * pixel_;
    switch (key) {
        case Key::kZoomIn:
            return Zoom(preview::kZoomStep, centre);
        case Key::kZoomOut:
            return Zoom(1 / preview::kZoomStep, centre);
        case Key::kLeft:
            return Pan(step, 0);
        case Key::kRight:
            return Pan(-step, 0);
        case Key::kUp:
            return Pan(0, step);
        case Key::kDown:
            return Pan(0, -step);
        case Key::kHome:
            return Fit();
    }
    return {};
}

std::optional<shape::ViewPoint> PreviewController::CaretRing() const {
    if (!shape_ || !highlighted_ || *highlighted_ >= shape_->points.size()) {
        return std::nullopt;
    }
    const shape::ViewPoint at = view_.ToView(shape_->points[*highlighted_]);
    const double reach = (shape::style::kHighlightRadius + shape::style::kRingPen) * pixel_;
    if (at.x > -reach && at.x < width_ + reach && at.y > -reach && at.y < height_ + reach) {
        return at;
    }
    return std::nullopt;
}

PreviewController::Changes PreviewController::CaretAt(std::size_t position) {
    // The caret moved with an edit: highlighted once the box is read.
    if (!shape_ || !reading_.ShapeIsTheBoxs()) {
        return {};
    }
    const std::optional<std::size_t> point =
        shape::PointOfLine(*shape_, shape::LineAtBoxPosition(*shape_, position, break_size_));
    if (point == highlighted_) {
        return {};
    }
    highlighted_ = point;
    return {.picture = true};
}

}  // namespace ase2heat::ui
