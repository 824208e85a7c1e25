#pragma once

#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>

#include "shape.hpp"
#include "shape_view.hpp"

// Draws a shape: its path, vertex dots where there is room, the first and
// last points, arrowheads in the direction of travel and one highlighted
// point. The wheel zooms about the pointer, dragging pans, a double-click
// fits the whole path again; with the focus, +, -, the arrows and Home do
// the same. Hovering near a point and clicking it are passed on.
class ShapeCanvas : public QWidget {
    Q_OBJECT

  public:
    explicit ShapeCanvas(QWidget* parent = nullptr);

    // Shows shape, fitted whole until a path has been fitted, then in the
    // view the user has chosen.
    void SetShape(std::shared_ptr<const ase2heat::ui::Shape> shape);
    void Highlight(std::optional<std::size_t> point);
    void FitWhole();
    // The next shape is another file's: fitted whole, not seen in this one's
    // view.
    void FitNextShape();

    std::optional<std::size_t> highlighted() const { return highlighted_; }
    const ase2heat::ui::ShapeView& view() const { return view_; }

  signals:
    // The point near the pointer, or none.
    void PointHovered(std::optional<std::size_t> point);
    void PointClicked(std::size_t point);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::optional<std::size_t> PointNear(const QPointF& at) const;
    void ZoomAbout(double factor, const QPointF& at);

    std::shared_ptr<const ase2heat::ui::Shape> shape_;
    ase2heat::ui::ShapeView view_;
    bool fitted_ = false;
    std::optional<std::size_t> highlighted_;
    // Where a press started, and whether the mouse has dragged since.
    std::optional<QPointF> press_;
    QPointF last_drag_;
    bool dragged_ = false;
};
