#pragma once

#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>

#include "shape.hpp"

class QPlainTextEdit;
class QTimer;
class ShapeCanvas;
class StatusLine;

// The "Shape preview" window: the shape the output box's text draws, as it
// would be saved, with a status line under it. It follows the box: edits
// redraw it once typing pauses, moving the caret to a line highlights that
// line's point, and clicking a point selects its line in the box.
class ShapePreview : public QWidget {
    Q_OBJECT

  public:
    // Owned by owner, which it stays above and closes with.
    ShapePreview(QPlainTextEdit* box, QWidget* owner);

    // Shown beside the owner the first time, brought to the front after.
    void ShowBesideOwner();

    ShapeCanvas* canvas() const { return canvas_; }
    StatusLine* status() const { return status_; }
    // The box is to be filled from another file.
    void FitNextShape();

  private:
    void Reload();
    void ReloadIfPending();
    void ShowPoint(std::optional<std::size_t> point);
    void SelectLineOf(std::size_t point);
    void HighlightCaretLine();

    QPlainTextEdit* box_;
    ShapeCanvas* canvas_;
    StatusLine* status_;
    // Coalesces the box's changes: the shape is read again once they pause.
    QTimer* reload_;
    std::shared_ptr<const ase2heat::ui::Shape> shape_;
    bool placed_ = false;
};
