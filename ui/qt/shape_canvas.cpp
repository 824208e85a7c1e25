#include "shape_canvas.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <utility>

#include "preview_design.hpp"
#include "preview_picture.hpp"
#include "preview_schedule.hpp"

namespace {

using ase2heat::shape::ViewPoint;

namespace style = ase2heat::shape::style;

QColor Colour(const style::Colour& colour) {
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

namespace {

// Paints what the model makes of a shape, every coordinate already cut to
// the picture: QPainter, like GDI, goes wrong far outside it.
class PainterSink : public ase2heat::shape::PictureSink {
  public:
    // pixel_ratio: the image's device pixels per pixel of the picture;
    // shapes, if any, tell how each shape looks.
    PainterSink(QPainter& painter, double pixel_ratio, const ase2heat::shape::LineShapes* shapes)
        : painter_(painter), pixel_ratio_(pixel_ratio), shapes_(shapes) {
        // A cosmetic pen of one pixel is drawn by Qt's own line rasteriser,
        // not outlined and filled; in pieces, so that no fill ever sees a
        // long path crossing itself. Its width is in device pixels.
        path_pen_ = QPen(Colour(style::kPathColour), style::kPathPen * pixel_ratio);
        path_pen_.setCosmetic(true);
        // Its dashes are in pen widths.
        jump_pen_ = QPen(Colour(style::kJumpColour), style::kPathPen * pixel_ratio);
        jump_pen_.setCosmetic(true);
        jump_pen_.setDashPattern({style::kJumpDash, style::kJumpDash});
        painter_.setPen(path_pen_);
        painter_.setBrush(Colour(style::kPathColour));
        painter_.setRenderHint(QPainter::Antialiasing, true);
    }

    void Piece(std::span<const ViewPoint> points) override {
        line_.clear();
        for (const ViewPoint& p : points) {
            line_.append(Pixel(p));
        }
        painter_.drawPolyline(line_);
        // Smooth edges cost several times as much per pixel: a path of very
        // many segments, which can only be a tangle, goes on without.
        segments_ += points.size() - 1;
        if (segments_ > kMostSmoothSegments) {
            painter_.setRenderHint(QPainter::Antialiasing, false);
        }
    }
    void Arrow(const std::array<ViewPoint, 3>& corners) override {
        const QPointF head[] = {Pixel(corners[0]), Pixel(corners[1]), Pixel(corners[2])};
        painter_.setPen(Qt::NoPen);
        painter_.drawPolygon(head, 3);
        painter_.setPen(path_pen_);
    }
    void Dot(ViewPoint at) override {
        painter_.setPen(Qt::NoPen);
        painter_.drawEllipse(Pixel(at), style::kDotRadius, style::kDotRadius);
        painter_.setPen(path_pen_);
    }
    void First(ViewPoint at) override {
        painter_.setRenderHint(QPainter::Antialiasing, true);
        painter_.setBrush(Qt::NoBrush);
        painter_.setPen(QPen(Colour(style::kFirstColour), style::kRingPen));
        painter_.drawEllipse(Pixel(at), style::kFirstRingRadius, style::kFirstRingRadius);
    }
    void Last(ViewPoint at) override {
        const double half = style::kLastSquareHalf;
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(Colour(style::kLastColour));
        painter_.drawRect(QRectF(Pixel(at) - QPointF(half, half), QSizeF(2 * half, 2 * half)));
    }
    void Highlight(ViewPoint) override {}
    void UseShape(std::uint32_t shape) override {
        const auto stroke = ase2heat::shape::LineShapes::StrokeOf(shapes_, shape);
        const QColor colour = Colour(stroke.colour);
        path_pen_.setColor(colour);
        path_pen_.setWidthF(stroke.pen * pixel_ratio_);
        painter_.setPen(path_pen_);
        painter_.setBrush(colour);
    }
    void Jump(ViewPoint from, ViewPoint to) override {
        painter_.setPen(jump_pen_);
        painter_.drawLine(Pixel(from), Pixel(to));
        painter_.setPen(path_pen_);
    }

  private:
    static constexpr std::size_t kMostSmoothSegments = 20000;
    QPainter& painter_;
    double pixel_ratio_;
    const ase2heat::shape::LineShapes* shapes_;
    QPen path_pen_;
    QPen jump_pen_;
    QPolygonF line_;
    std::size_t segments_ = 0;
};

// Draws the picture of points into image unless cancel is set meanwhile;
// returns what it kept, for the next picture at this scale. The image has
// the screen's device pixels, and is painted on in the widget's pixels.
std::shared_ptr<const ase2heat::shape::KeptPoints> DrawInto(
    QImage& image, const ase2heat::shape::PicturePoints& points, const std::atomic<bool>& cancel) {
    image.fill(Qt::white);
    QPainter painter(&image);
    PainterSink sink(painter, image.devicePixelRatio(), points.line_shapes());
    const QSizeF size = image.deviceIndependentSize();
    ase2heat::shape::PictureBuilder builder(points.view(), {0, 0, size.width(), size.height()}, 1,
                                            sink);
    return points.AddTo(builder, cancel);
}

}  // namespace

ShapeCanvas::~ShapeCanvas() {
    if (cancel_) {
        cancel_->store(true);
    }
    worker_.waitForDone();
}

// Hidden, the canvas stops drawing: a picture no one sees costs nothing.
void ShapeCanvas::hideEvent(QHideEvent*) {
    if (cancel_) {
        cancel_->store(true);
    }
    drawing_.reset();
}

ShapeCanvas::Picture ShapeCanvas::Wanted() const {
    return {controller_.shared_shape(), controller_.view(),       size(), {},
            devicePixelRatioF(),        controller_.line_shapes()};
}

bool ShapeCanvas::PictureFinished() const {
    return shown_ && shown_->Same(Wanted());
}

void ShapeCanvas::FinishPicture() {
    worker_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
    repaint();
}

// A picture of the wanted shape, view and size: at once when it costs
// little (DrawnAtOnce), else by the worker, which hands it back to this
// thread when done.
void ShapeCanvas::Draw(Picture wanted) {
    if (cancel_) {
        cancel_->store(true);
    }
    // The image the picture before the last was drawn into, when it is of
    // this size: a frame of a large window allocates nothing. It has the
    // screen's own pixels, so a screen of two device pixels a pixel shows
    // the picture sharp, not stretched.
    const QSize pixels = (QSizeF(wanted.size) * wanted.pixel_ratio).toSize();
    wanted.image = spare_.size() == pixels && spare_.devicePixelRatio() == wanted.pixel_ratio
                       ? std::exchange(spare_, QImage())
                       : QImage(pixels, QImage::Format_RGB32);
    wanted.image.setDevicePixelRatio(wanted.pixel_ratio);
    const ase2heat::shape::PicturePoints points(wanted.shape, wanted.view, kept_.kept(),
                                                wanted.line_shapes);
    if (ase2heat::ui::DrawnAtOnce(points.size(), pixels.width(), pixels.height())) {
        drawing_.reset();
        kept_.Keep(DrawInto(wanted.image, points, std::atomic<bool>(false)));
        Show(std::move(wanted));
        return;
    }
    // Without the image, which the worker alone then holds and draws into
    // without a copy.
    drawing_ =
        Picture{wanted.shape, wanted.view, wanted.size, {}, wanted.pixel_ratio, wanted.line_shapes};
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    worker_.start([this, wanted = std::move(wanted), points, cancel = cancel_]() mutable {
        auto kept = DrawInto(wanted.image, points, *cancel);
        if (cancel->load()) {
            return;
        }
        // The canvas waits for the worker before it goes, so it is there.
        QMetaObject::invokeMethod(
            this,
            [this, wanted = std::move(wanted), kept = std::move(kept), cancel] {
                if (!cancel->load()) {
                    kept_.Keep(kept);
                    Show(std::move(wanted));
                    drawing_.reset();
                    update();
                }
            },
            Qt::QueuedConnection);
    });
}

// The picture shown until now leaves its image for the next picture.
void ShapeCanvas::Show(Picture picture) {
    if (shown_) {
        spare_ = std::move(shown_->image);
    }
    shown_ = std::move(picture);
}

void ShapeCanvas::paintEvent(QPaintEvent*) {
    Picture wanted = Wanted();
    if (wanted.shape == nullptr || wanted.shape->points.empty() || width() <= 0 || height() <= 0) {
        return;
    }
    if (!(shown_ && shown_->Same(wanted)) && !(drawing_ && drawing_->Same(wanted))) {
        Draw(wanted);
    }
    QPainter painter(this);
    if (shown_) {
        // The last finished picture, placed in the view now asked for.
        const std::optional<ase2heat::shape::ShapeView::Mapping> mapping =
            ase2heat::shape::StandInMapping(shown_->shape, shown_->view, wanted.shape, wanted.view);
        if (shown_->Same(wanted)) {
            painter.drawImage(0, 0, shown_->image);
        } else if (mapping && ase2heat::ui::StandsIn(*mapping)) {
            painter.save();
            painter.translate(mapping->dx, mapping->dy);
            painter.scale(mapping->scale, mapping->scale);
            painter.drawImage(0, 0, shown_->image);
            painter.restore();
        }
    }
    if (const std::optional<ViewPoint> at = controller_.CaretRing()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Colour(style::kHighlightColour), style::kRingPen));
        painter.drawEllipse(Pixel(*at), style::kHighlightRadius, style::kHighlightRadius);
    }
}

void ShapeCanvas::resizeEvent(QResizeEvent*) {
    apply_(controller_.Resize(width(), height()));
}

// The notches of a flick queued behind this one make one zoom with it,
// about where the pointer was at the last, as in the Windows window: they
// are added up until a call queued behind them comes, so a flick costs one
// zoom and one pick of the point under the pointer, not one a notch.
void ShapeCanvas::wheelEvent(QWheelEvent* event) {
    // One notch of an ordinary wheel is 120; finer wheels zoom in finer steps.
    wheel_notches_ += event->angleDelta().y() / 120.0;
    wheel_at_ = At(event->position());
    event->accept();
    if (wheel_queued_) {
        return;
    }
    wheel_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            wheel_queued_ = false;
            apply_(controller_.Wheel(std::exchange(wheel_notches_, 0.0), wheel_at_));
        },
        Qt::QueuedConnection);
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
