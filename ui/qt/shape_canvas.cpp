#include "shape_canvas.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <utility>

#include "preview_design.hpp"
#include "preview_picture.hpp"

namespace {

using ase2heat::ui::ViewPoint;

namespace preview = ase2heat::ui::preview;

QColor Colour(const preview::Colour& colour) {
    return {colour.red, colour.green, colour.blue};
}

QPointF Pixel(const ViewPoint& p) {
    return {p.x, p.y};
}

ViewPoint At(const QPointF& p) {
    return {p.x(), p.y()};
}

}  // namespace

ShapeCanvas::ShapeCanvas(ase2heat::ui::PreviewController& controller,
                         std::function<void(const Changes&)> apply, QWidget* parent)
    : QWidget(parent), controller_(controller), apply_(std::move(apply)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
}

// Draws what the model makes of the shape in this view, every coordinate
// already cut to the canvas: QPainter, like GDI, goes wrong far outside it.
void ShapeCanvas::paintEvent(QPaintEvent*) {
    const ase2heat::ui::Shape* shape = controller_.shape();
    if (shape == nullptr || shape->points.empty()) {
        return;
    }
    QPainter painter(this);
    const ase2heat::ui::PreviewPicture picture = ase2heat::ui::PictureOf(
        shape->points, controller_.view(), {0, 0, double(width()), double(height())},
        controller_.highlighted());
    std::size_t segments = 0;
    for (const auto& piece : picture.pieces) {
        segments += piece.size() - 1;
    }
    // Smooth edges cost several times as much per pixel: a path of very
    // many segments, which can only be a tangle at this size, goes without.
    constexpr std::size_t kMostSmoothSegments = 20000;
    painter.setRenderHint(QPainter::Antialiasing, segments <= kMostSmoothSegments);
    // A cosmetic pen of one pixel is drawn by Qt's own line rasteriser, not
    // outlined and filled; in pieces, so that no fill ever sees a long
    // path crossing itself.
    QPen pen(Colour(preview::kPathColour), preview::kPathPen);
    pen.setCosmetic(true);
    painter.setPen(pen);
    QPolygonF line;
    for (const auto& piece : picture.pieces) {
        line.clear();
        for (const ViewPoint& p : piece) {
            line.append(Pixel(p));
        }
        painter.drawPolyline(line);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(Colour(preview::kPathColour));
    for (const ViewPoint& p : picture.dots) {
        painter.drawEllipse(Pixel(p), preview::kDotRadius, preview::kDotRadius);
    }
    for (const auto& corners : picture.arrows) {
        const QPointF head[] = {Pixel(corners[0]), Pixel(corners[1]), Pixel(corners[2])};
        painter.drawPolygon(head, 3);
    }
    if (picture.last) {
        const double half = preview::kLastSquareHalf;
        painter.setBrush(Colour(preview::kLastColour));
        painter.drawRect(
            QRectF(Pixel(*picture.last) - QPointF(half, half), QSizeF(2 * half, 2 * half)));
    }
    painter.setBrush(Qt::NoBrush);
    if (picture.first) {
        painter.setPen(QPen(Colour(preview::kFirstColour), preview::kRingPen));
        painter.drawEllipse(Pixel(*picture.first), preview::kFirstRingRadius,
                            preview::kFirstRingRadius);
    }
    if (picture.highlight) {
        painter.setPen(QPen(Colour(preview::kHighlightColour), preview::kRingPen));
        painter.drawEllipse(Pixel(*picture.highlight), preview::kHighlightRadius,
                            preview::kHighlightRadius);
    }
}

void ShapeCanvas::resizeEvent(QResizeEvent*) {
    apply_(controller_.Resize(width(), height()));
}

void ShapeCanvas::wheelEvent(QWheelEvent* event) {
    // One notch of an ordinary wheel is 120; finer wheels zoom in finer steps.
    apply_(controller_.Wheel(event->angleDelta().y() / 120.0, At(event->position())));
    event->accept();
}

void ShapeCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        apply_(controller_.Press(At(event->position())));
    }
}

void ShapeCanvas::mouseMoveEvent(QMouseEvent* event) {
    apply_(controller_.Move(At(event->position())));
}

void ShapeCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        apply_(controller_.Release(At(event->position())));
    }
}

void ShapeCanvas::mouseDoubleClickEvent(QMouseEvent*) {
    apply_(controller_.DoubleClick());
}

void ShapeCanvas::leaveEvent(QEvent*) {
    apply_(controller_.Leave());
}

void ShapeCanvas::keyPressEvent(QKeyEvent* event) {
    using Key = ase2heat::ui::PreviewController::Key;
    static const std::pair<int, Key> kKeys[] = {
        {Qt::Key_Plus, Key::kZoomIn}, {Qt::Key_Equal, Key::kZoomIn}, {Qt::Key_Minus, Key::kZoomOut},
        {Qt::Key_Left, Key::kLeft},   {Qt::Key_Right, Key::kRight},  {Qt::Key_Up, Key::kUp},
        {Qt::Key_Down, Key::kDown},   {Qt::Key_Home, Key::kHome}};
    for (const auto& [qt_key, key] : kKeys) {
        if (event->key() == qt_key) {
            apply_(controller_.Press(key));
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
