#pragma once

#include <QTextBlock>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "preview_controller.hpp"

class QPlainTextEdit;
class QTimer;
class ShapeCanvas;
class StatusLine;

// The "Shape preview" window: the shape the output box's text draws, as it
// would be saved, with a status line under it. It follows the box while it
// is shown: edits redraw it once typing pauses, moving the caret to a line
// highlights that line's point, and clicking a point selects its line in
// the box. Hidden, it reads nothing, and catches up when shown again.
//
// A large box is read a few blocks at a time between events, and its shape
// made by a worker, so the window answers meanwhile; an edit starts the
// reading again.
class ShapePreview : public QWidget {
    Q_OBJECT

  public:
    // Owned by owner, which it stays above and closes with.
    ShapePreview(QPlainTextEdit* box, QWidget* owner);
    ~ShapePreview() override;

    // Shown beside the owner the first time, brought to the front after.
    void ShowBesideOwner();
    // The box is to be filled from another file.
    void FitNextShape();

    ShapeCanvas* canvas() const { return canvas_; }
    StatusLine* status() const { return status_; }

  private:
    void BoxChanged();
    void Reload();
    void ReadSome();
    void ShapeRead(std::shared_ptr<const ase2heat::ui::Shape> shape, std::uint64_t reading);
    void Apply(const ase2heat::ui::PreviewController::Changes& changes);
    void HighlightCaretLine();

    QPlainTextEdit* box_;
    ase2heat::ui::PreviewController controller_;
    ShapeCanvas* canvas_;
    StatusLine* status_;
    // Coalesces the box's changes: the shape is read again once they pause.
    QTimer* reload_;
    // The box changed while the preview was hidden.
    bool stale_ = false;
    bool placed_ = false;
    // The reading of a large box under way: the next block to read, the
    // bytes so far, and which reading it is (an edit starts another).
    QTimer* read_step_;
    QTextBlock next_block_;
    std::string bytes_;
    std::uint64_t reading_ = 0;
    bool read_pending_ = false;
    // Stops the reader's reading of the shape: set by an edit and when the
    // preview goes.
    std::shared_ptr<std::atomic<bool>> reading_cancel_ = std::make_shared<std::atomic<bool>>(false);
    QThreadPool reader_;
};
