/*
 * Turns pointer, wheel, key and caret input into a view of the shape, a highlighted point, a
 * hovered point and a status line, and returns flags for what the front end must redraw or select.
 * A shape comes from a reading of the box, is dropped if the box has changed since, and otherwise
 * replaces the one held. The line-by-line shapes of a conversion wait until a reading started late
 * enough brings a shape with as many lines, and later edits carry them forward. Clicks and caret
 * moves select or highlight only while the shape held is still the box's.
 */
#include "preview_controller.hpp"

#include <cmath>

#include "chooser_picture.hpp"
#include "preview_design.hpp"
#include "preview_window_design.hpp"

namespace ase2heat::ui {

// The 1 by 1 view matches the initial width_ and height_, so there is a view to work with before
// Resize gives the real size.
PreviewController::PreviewController(std::size_t break_size)
    : break_size_(break_size), view_(shape::ShapeView::Fit({}, 1, 1, 0)) {}

namespace {

// Whether shape has the lines of a conversion that wrote `lines`: as many,
// and one more, empty, after the last line's break.
bool HasLines(const shape::Shape& shape, std::size_t lines) {
    const std::size_t has = shape.line_starts.size();
    return has == lines || (has == lines + 1 && shape.line_starts.back() == shape.text.size());
}

}  // namespace

PreviewController::Changes PreviewController::SetShape(std::shared_ptr<const shape::Shape> shape) {
    // Waiting shapes are used up here whether or not they fit: a box with another number of lines,
    // or a conversion with no shapes, is drawn in one colour.
    if (pending_shapes_) {
        line_shapes_.reset();
        if (shape && HasLines(*shape, pending_shapes_->lines()) && !pending_shapes_->empty()) {
            line_shapes_ = std::make_shared<const shape::LineShapes>(std::move(*pending_shapes_));
        }
        pending_shapes_.reset();
    } else if (line_shapes_ && shape_ && shape && shape != shape_) {
        // Edited compares the old shape with the new, so this runs before shape_ is replaced.
        shape::LineShapes edited = line_shapes_->Edited(*shape_, *shape);
        line_shapes_ =
            edited.empty() ? nullptr : std::make_shared<const shape::LineShapes>(std::move(edited));
    }
    shape_ = std::move(shape);
    Changes changes{.picture = true, .status = true};
    if (!fitted_ || new_file_) {
        new_file_ = false;
        Fit();
    }
    if (highlighted_ && *highlighted_ >= shape_->points.size()) {
        highlighted_.reset();
    }
    // A point's index belongs to the shape it was found in. StatusText would look an old one up in
    // the new points, so it is cleared first.
    hovered_.reset();
    status_ = StatusText();
    return changes;
}

PreviewController::Changes PreviewController::ShapeRead(std::uint64_t reading,
                                                        std::shared_ptr<const shape::Shape> shape) {
    if (!reading_.Arrived(reading)) {
        return {};  // the box changed since
    }
    if (pending_shapes_ && reading <= pending_after_) {
        // Read before the conversion was done: not its lines. Set aside and
        // moved back, not copied: a million shapes' spans.
        std::optional<shape::LineShapes> pending = std::move(pending_shapes_);
        pending_shapes_.reset();
        // SetShape would use up pending_shapes_, so they are out of its reach during this call.
        Changes changes = SetShape(std::move(shape));
        pending_shapes_ = std::move(pending);
        return changes;
    }
    return SetShape(std::move(shape));
}

// Call this before ShapesConverted for the same file, since it also drops shapes that are waiting.
// With line_shapes_ gone, SetShape carries nothing over from the old file.
void PreviewController::FitNextShape() {
    new_file_ = true;
    line_shapes_.reset();
    pending_shapes_.reset();
}

// When the shape held is the box's and has the right lines, the shapes are applied now, as no
// further reading need come; otherwise they wait for SetShape.
PreviewController::Changes PreviewController::ShapesConverted(shape::LineShapes shapes,
                                                              bool box_as_converted) {
    // The box read already, since it was filled (a preview made after).
    if (shape_ && reading_.ShapeIsTheBoxs() && HasLines(*shape_, shapes.lines())) {
        pending_shapes_.reset();
        line_shapes_ =
            shapes.empty() ? nullptr : std::make_shared<const shape::LineShapes>(std::move(shapes));
        status_ = StatusText();
        return {.picture = true, .status = true};
    }
    pending_shapes_ = std::move(shapes);
    // If reading 7 was the last started, 7 is set without these shapes and 8 takes them; with 0
    // here, 7 takes them too.
    pending_after_ = box_as_converted ? 0 : reading_.last_started();
    return {};
}

PreviewController::Changes PreviewController::ShowChooser(const ShapeChooser& chooser,
                                                          std::optional<std::size_t> current) {
    if (!line_shapes_) {
        return {};
    }
    // A new object is made because the shared one is const: a copy of the old pointer keeps its
    // old looks.
    line_shapes_ = std::make_shared<const shape::LineShapes>(
        line_shapes_->WithLooks(ChooserLooks(chooser, current, *line_shapes_)));
    return {.picture = true};
}

PreviewController::Changes PreviewController::EndChooser() {
    if (!line_shapes_ || !line_shapes_->looks()) {
        return {};
    }
    line_shapes_ = std::make_shared<const shape::LineShapes>(line_shapes_->WithLooks(nullptr));
    return {.picture = true};
}

PreviewController::Changes PreviewController::Resize(double width, double height,
                                                     double pixel_ratio) {
    width_ = width;
    height_ = height;
    pixel_ratio_ = pixel_ratio;
    // A view the user zoomed or panned is kept; a fitted one fits the new size.
    if (whole_ || !fitted_ || new_file_ || !shape_) {
        return Fit();
    }
    return {.picture = true};
}

PreviewController::Changes PreviewController::Fit() {
    const shape::Bounds bounds = shape_ ? shape_->bounds : shape::Bounds{};
    view_ = shape::ShapeView::Fit(bounds, width_, height_, shape::style::kMargin * pixel_ratio_);
    // A shape without points does not count as fitted, so the next SetShape fits again and an
    // empty box filled later is seen whole.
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
    return shape_->index.Nearest(shape_->points, view_, at, preview::kPickRadius * pixel_ratio_);
}

// An empty result means there is no shape to name, and StatusText then leaves out the name and its
// separator; a shape whose own name is empty must therefore come back as other text.
std::string PreviewController::ShapeNameOfLine(std::size_t line) const {
    if (!line_shapes_) {
        return {};
    }
    const std::uint32_t shape = line_shapes_->ShapeOfLine(line);
    if (shape == shape::LineShapes::kNoShape || shape == shape::LineShapes::kUnknown) {
        return {};
    }
    // A shape with no name line has the empty name: it is shown as one.
    const std::string& name = line_shapes_->NameOf(shape);
    return name.empty() ? "(no name)" : name;
}

// "TeslaCoilHelix04, line 1279: x ..., y ..." of the point hovered; else
// the caret's shape, then the summary, and the lines an edit has left of
// no known shape.
std::string PreviewController::StatusText() const {
    if (!shape_) {
        return {};
    }
    if (hovered_) {
        const shape::ShapePoint& point = shape_->points[*hovered_];
        const std::string name = ShapeNameOfLine(point.line);
        return (name.empty() ? "" : name + ", ") + shape::PointSummary(*shape_, point);
    }
    const std::string name = ShapeNameOfLine(caret_line_);
    std::string text =
        (name.empty() ? "" : name + " at the caret; ") + shape::ShapeSummary(*shape_);
    if (line_shapes_ && line_shapes_->unknown_lines() > 0) {
        const std::size_t unknown = line_shapes_->unknown_lines();
        text += "; " + std::to_string(unknown) + (unknown == 1 ? " line" : " lines") +
                " of no known shape since an edit, drawn in one colour";
    }
    return text;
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
    // Once set, dragged_ stays set until the release, so coming back near the press is still a
    // drag. A move of 3 across and 4 down counts as 5 pixels.
    dragged_ = dragged_ ||
               std::hypot(at.x - press_->x, at.y - press_->y) >= preview::kDragStart * pixel_ratio_;
    if (!dragged_) {
        return {};
    }
    // Before the first pan last_drag_ is still the press, so the distance spent reaching the
    // threshold is panned too.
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
    // CaretAt moves the highlight at once, and the selection is added to its changes: a line of 12
    // characters starting at 40 selects 40 to 52.
    Changes changes = CaretAt(start);
    changes.select = true;
    changes.select_start = start;
    changes.select_end = start + shape::LineOf(*shape_, p).size();
    return changes;
}

PreviewController::Changes PreviewController::Leave() {
    // During a press the hovered point is kept, as Move leaves it alone then too.
    return press_ ? Changes{} : Hover(std::nullopt);
}

PreviewController::Changes PreviewController::DoubleClick() {
    return Fit();
}

PreviewController::Changes PreviewController::Wheel(double notches, shape::ViewPoint at) {
    if (notches == 0) {
        return {};  // a sideways turn: no zoom, and a fitted view stays fitted
    }
    // Notches are an exponent: 2 zoom by kZoomStep squared, and -1 undoes 1.
    Changes changes = Zoom(std::pow(preview::kZoomStep, notches), at);
    // The zoom moves points under the pointer, or away from it.
    if (!press_) {
        changes.status = Hover(PointNear(at)).status;
    }
    return changes;
}

PreviewController::Changes PreviewController::Press(Key key) {
    const shape::ViewPoint centre{width_ / 2, height_ / 2};
    const double step = preview::kPanStep * pixel_ratio_;
    switch (key) {
        case Key::kZoomIn:
            return Zoom(preview::kZoomStep, centre);
        case Key::kZoomOut:
            return Zoom(1 / preview::kZoomStep, centre);
        case Key::kLeft:
            // Left gives the same positive dx as a drag to the right, so the view moves left over
            // the shape.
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
    // The ring can show while its centre is outside: with a reach of 8, a point at x = -5 is still
    // returned and one at -8 is not.
    const double reach = (shape::style::kHighlightRadius + shape::style::kRingPen) * pixel_ratio_;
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
    const std::size_t line = shape::LineAtBoxPosition(*shape_, position, break_size_);
    Changes changes;
    // Names are compared, not lines, so moving within one shape does not rebuild the status line.
    // caret_line_ is set before StatusText, which reads it.
    if (ShapeNameOfLine(line) != ShapeNameOfLine(caret_line_)) {
        caret_line_ = line;
        status_ = StatusText();
        changes.status = true;
    }
    caret_line_ = line;
    const std::optional<std::size_t> point = shape::PointOfLine(*shape_, line);
    // A line with no point clears the highlight, and the picture is redrawn only when the point
    // differs.
    if (point == highlighted_) {
        return changes;
    }
    highlighted_ = point;
    changes.picture = true;
    return changes;
}

}  // namespace ase2heat::ui
