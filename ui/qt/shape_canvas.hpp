#pragma once

#include <QWidget>
#include <functional>

#include "preview_controller.hpp"

// Draws the shape preview's picture as its controller sees it, and turns
// the mouse, wheel and keys over it into the controller's calls; what each
// call changed goes to apply.
class ShapeCanvas : public QWidget {
    Q_OBJECT

  public:
    using Changes = ase2heat::ui::PreviewController::Changes;

    ShapeCanvas(ase2heat::ui::PreviewController& controller,
                std::function<void(const Changes&)> apply, QWidget* parent = nullptr);

    const ase2heat::ui::ShapeView& view() const { return controller_.view(); }
    std::optional<std::size_t> highlighted() const { return controller_.highlighted(); }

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

  private:
    ase2heat::ui::PreviewController& controller_;
    std::function<void(const Changes&)> apply_;
};
