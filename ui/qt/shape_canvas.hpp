#pragma once

#include <QImage>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "preview_controller.hpp"
#include "preview_picture.hpp"
#include "preview_schedule.hpp"

// Draws the shape preview's picture as its controller sees it, and turns
// the mouse, wheel and keys over it into the controller's calls; what each
// call changed goes to apply.
//
// A picture that costs more than DrawnAtOnce allows (its points and its
// pixels) is drawn by a worker into an image, started again by the next
// change, so the window never waits for it: meanwhile the
// last finished picture is shown, moved and scaled to the new view. The
// caret's ring is drawn over it, so a caret move costs no new picture; a
// hidden canvas draws nothing.
class ShapeCanvas : public QWidget {
    Q_OBJECT

  public:
    using Changes = ase2heat::ui::PreviewController::Changes;

    ShapeCanvas(ase2heat::ui::PreviewController& controller,
                std::function<void(const Changes&)> apply, QWidget* parent = nullptr);
    ~ShapeCanvas() override;

    const ase2heat::shape::ShapeView& view() const { return controller_.view(); }
    std::optional<std::size_t> highlighted() const { return controller_.highlighted(); }

    // Waits for the picture being drawn and shows it, for tests and timing.
    void FinishPicture();
    // Whether the picture shown is the one the current view asks for.
    bool PictureFinished() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // A picture: of which shape, in which view, at which size, on a screen
    // of how many device pixels a pixel.
    struct Picture {
        std::shared_ptr<const ase2heat::shape::Shape> shape;
        ase2heat::shape::ShapeView view;
        QSize size;
        QImage image;
        double pixel_ratio = 1;
        // The shapes it is drawn by, each in its colour, if it is.
        std::shared_ptr<const ase2heat::shape::LineShapes> line_shapes;
        bool Same(const Picture& other) const {
            return shape == other.shape && view == other.view && size == other.size &&
                   pixel_ratio == other.pixel_ratio && line_shapes == other.line_shapes;
        }
    };

    Picture Wanted() const;
    void Draw(Picture wanted);
    void Show(Picture picture);

    ase2heat::ui::PreviewController& controller_;
    std::function<void(const Changes&)> apply_;
    std::optional<Picture> shown_;
    std::optional<Picture> drawing_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    // The image of the picture shown before, drawn into again.
    QImage spare_;
    ase2heat::ui::KeptForPans kept_;
    // Wheel notches not yet zoomed by, and where the pointer was at the
    // last; a call to zoom by them is queued.
    double wheel_notches_ = 0;
    ase2heat::shape::ViewPoint wheel_at_{};
    bool wheel_queued_ = false;
    QThreadPool worker_;
};
