#include "shape_canvas.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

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

}  // namespace

ShapeCanvas::ShapeCanvas(QWidget* parent)
    : QWidget(parent), view_(ase2heat::ui::ShapeView::Fit({}, 1, 1, 0)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
}

void ShapeCanvas::SetShape(std::shared_ptr<const ase2heat::ui::Shape> shape) {
    shape_ = std::move(shape);
    if (!fitted_) {
        FitWhole();
    }
    if (highlighted_ && *highlighted_ >= shape_->points.size()) {
        highlighted_.reset();
    }
    update();
}

void ShapeCanvas::Highlight(std::optional<std::size_t> point) {
    highlighted_ = point;
    update();
}

void ShapeCanvas::FitNextShape() {
    fitted_ = false;
}

void ShapeCanvas::FitWhole() {
    if (shape_) {
        view_ = ase2heat::ui::ShapeView::Fit(shape_->bounds, width(), height(), preview::kMargin);
        fitted_ = !shape_->points.empty();
    }
    update();
}

// Draws what the model makes of the shape in this view, every coordinate
// already cut to the canvas: QPainter, like GDI, goes wrong far outside it.
void ShapeCanvas::paintEvent(QPaintEvent*) {
    if (!shape_ || shape_->points.empty()) {
        return;
    }
    QPainter painter(this);
    const ase2heat::ui::PreviewPicture picture = ase2heat::ui::PictureOf(
        shape_->points, view_, {0, 0, double(width()), double(height())}, highlighted_);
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
    if (fitted_) {
        FitWhole();
    }
}

std::optional<std::size_t> ShapeCanvas::PointNear(const QPointF& at) const {
    if (!shape_) {
        return std::nullopt;
    }
    return ase2heat::ui::NearestPoint(shape_->points, view_, {at.x(), at.y()},
                                      preview::kPickRadius);
}

void ShapeCanvas::ZoomAbout(double factor, const QPointF& at) {
    view_ = view_.ZoomedAbout(factor, {at.x(), at.y()});
    update();
}

void ShapeCanvas::wheelEvent(QWheelEvent* event) {
    // One notch of an ordinary wheel is 120; finer wheels zoom in finer steps.
    const double notches = event->angleDelta().y() / 120.0;
    ZoomAbout(std::pow(preview::kZoomStep, notches), event->position());
    event->accept();
}

void ShapeCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        press_ = last_drag_ = event->position();
        dragged_ = false;
    }
}

void ShapeCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (press_) {
        const QPointF moved = event->position() - *press_;
        dragged_ = dragged_ || std::hypot(moved.x(), moved.y()) >= preview::kDragStart;
        if (dragged_) {
            const QPointF step = event->position() - last_drag_;
            view_ = view_.Panned(step.x(), step.y());
            last_drag_ = event->position();
            update();
        }
        return;
    }
    emit PointHovered(PointNear(event->position()));
}

void ShapeCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !press_) {
        return;
    }
    press_.reset();
    if (!dragged_) {
        if (const std::optional<std::size_t> point = PointNear(event->position())) {
            emit PointClicked(*point);
        }
    }
}

void ShapeCanvas::mouseDoubleClickEvent(QMouseEvent*) {
    FitWhole();
}

void ShapeCanvas::keyPressEvent(QKeyEvent* event) {
    const QPointF centre(width() / 2.0, height() / 2.0);
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            ZoomAbout(preview::kZoomStep, centre);
            break;
        case Qt::Key_Minus:
            ZoomAbout(1 / preview::kZoomStep, centre);
            break;
        case Qt::Key_Left:
            view_ = view_.Panned(preview::kPanStep, 0);
            break;
        case Qt::Key_Right:
            view_ = view_.Panned(-preview::kPanStep, 0);
            break;
        case Qt::Key_Up:
            view_ = view_.Panned(0, preview::kPanStep);
            break;
        case Qt::Key_Down:
            view_ = view_.Panned(0, -preview::kPanStep);
            break;
        case Qt::Key_Home:
            FitWhole();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    update();
}
