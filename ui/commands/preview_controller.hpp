#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "line_shapes.hpp"
#include "preview_reading.hpp"
#include "shape.hpp"
#include "shape_chooser.hpp"
#include "shape_view.hpp"

namespace ase2heat::ui {

// What the shape preview does with its input, written once for both
// windows: a front end turns its events into these calls, in pixels of the
// picture, and redraws what each call says has changed.
//
// The wheel and + and - zoom (the wheel about the pointer, the keys about
// the middle); a press that moves kDragStart pixels or more (in any
// direction) pans, one that moves less is a click, which picks the point
// under it; a double-click or Home fits the whole shape; the arrow keys
// pan. Hovering names the point under the pointer, and its shape, in the
// status line, and the caret's line highlights its point and names its
// shape there.
//
// Each shape object is drawn in its colour when the box holds what a
// conversion wrote (ShapesConverted); edits keep each line's shape while
// it can be told (LineShapes::Edited).
class PreviewController {
  public:
    enum class Key { kZoomIn, kZoomOut, kLeft, kRight, kUp, kDown, kHome };

    // What a call changed: the picture, the status line, the box's
    // selection (select_start to select_end, in the box's characters).
    struct Changes {
        bool picture = false;
        bool status = false;
        bool select = false;
        std::size_t select_start = 0;
        std::size_t select_end = 0;
        // A click on a shape the box no longer has: read the box again.
        bool reload = false;
    };

    // The box counts a line break as break_size characters (a Qt document
    // one, a Win32 edit control two).
    explicit PreviewController(std::size_t break_size);

    // The box's shape, read again: seen in the view the user chose, or
    // fitted whole while none has been (or after FitNextShape).
    Changes SetShape(std::shared_ptr<const shape::Shape> shape);
    // The shape of a reading (see reading()), when it arrives: set when it
    // is the box's, else dropped (nothing changes).
    Changes ShapeRead(std::uint64_t reading, std::shared_ptr<const shape::Shape> shape);
    // When the box is read; until its shape has arrived, a click on the
    // shape held reads the box again (Changes::reload) instead of selecting
    // a line, and the caret highlights nothing.
    PreviewReading& reading() { return reading_; }
    // The next shape is another file's: fitted whole, not seen in this
    // one's view, and drawn in one colour unless ShapesConverted says more.
    void FitNextShape();
    // A conversion has filled the box, with these shapes: the box's shape
    // next read (or the one held, when it is the box's already), when it
    // has the lines the conversion wrote, is drawn by them. A reading under
    // way may have started before the conversion was done, and is not
    // taken, unless box_as_converted says the box has not changed since
    // (a preview opened after the conversion, reading the box already).
    Changes ShapesConverted(shape::LineShapes shapes, bool box_as_converted = false);
    // The shapes the picture is drawn by, if it is.
    const std::shared_ptr<const shape::LineShapes>& line_shapes() const { return line_shapes_; }
    // The Shapes chooser is open, or its checks, filter or current row (a
    // place among the rows shown) changed: the picture shows what OK would
    // convert (ChooserLooks). Once it is closed (EndChooser) each shape is
    // drawn as before. Nothing changes for a box drawn in one colour.
    Changes ShowChooser(const ShapeChooser& chooser, std::optional<std::size_t> current);
    Changes EndChooser();
    // The picture's size, in device pixels, and the device pixels per
    // design pixel (a window's DPI over 96); a fitted view is fitted again,
    // a zoomed or panned one kept.
    Changes Resize(double width, double height, double pixel_ratio = 1);

    Changes Press(shape::ViewPoint at);
    Changes Move(shape::ViewPoint at);
    Changes Release(shape::ViewPoint at);
    // The pointer left the picture.
    Changes Leave();
    Changes DoubleClick();
    // notches of the wheel, away from the user positive.
    Changes Wheel(double notches, shape::ViewPoint at);
    Changes Press(Key key);
    // The box's caret is at position.
    Changes CaretAt(std::size_t position);

    const shape::Shape* shape() const { return shape_.get(); }
    const std::shared_ptr<const shape::Shape>& shared_shape() const { return shape_; }
    const shape::ShapeView& view() const { return view_; }
    std::optional<std::size_t> highlighted() const { return highlighted_; }
    std::optional<std::size_t> hovered() const { return hovered_; }
    // Where the ring on the caret's point is drawn, if any of it reaches
    // into the picture.
    std::optional<shape::ViewPoint> CaretRing() const;
    bool dragging() const { return dragged_; }
    // The status line, bytes as the box shows them.
    const std::string& status() const { return status_; }

  private:
    Changes Fit();
    Changes Zoom(double factor, shape::ViewPoint at);
    Changes Pan(double dx, double dy);
    Changes Hover(std::optional<std::size_t> point);
    std::optional<std::size_t> PointNear(shape::ViewPoint at) const;
    std::string StatusText() const;
    // What the status line says of the shape of line, if any: its name.
    std::string ShapeNameOfLine(std::size_t line) const;

    std::size_t break_size_;
    PreviewReading reading_;
    std::shared_ptr<const shape::Shape> shape_;
    shape::ShapeView view_;
    double width_ = 1;
    double height_ = 1;
    double pixel_ratio_ = 1;
    // A view has been chosen for the shape (kept across edits).
    bool fitted_ = false;
    // The next shape is another file's (FitNextShape): it is fitted whole
    // when it arrives, whatever fits the shape still held meanwhile.
    bool new_file_ = false;
    // That view is still the whole shape fitted, not zoomed or panned since.
    bool whole_ = true;
    std::optional<std::size_t> highlighted_;
    std::optional<std::size_t> hovered_;
    // The shapes the picture of shape_ is drawn by, and those a conversion
    // gave for a reading started after pending_after_.
    std::shared_ptr<const shape::LineShapes> line_shapes_;
    std::optional<shape::LineShapes> pending_shapes_;
    std::uint64_t pending_after_ = 0;
    // The line of the box's caret (from 1), 0 when not known.
    std::size_t caret_line_ = 0;
    std::string status_;
    std::optional<shape::ViewPoint> press_;
    shape::ViewPoint last_drag_{};
    bool dragged_ = false;
};

}  // namespace ase2heat::ui
