#pragma once

#include <QTextBlock>
#include <QThreadPool>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "preview_controller.hpp"
#include "preview_reading.hpp"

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
    // A conversion filled the box with the lines of these shapes.
    // (box_as_converted: as PreviewController::ShapesConverted takes it.)
    void ShapesConverted(ase2heat::shape::LineShapes shapes, bool box_as_converted = false);
    // The Shapes chooser is open: the picture shows what its OK takes
    // (PreviewController::ShowChooser), until EndChooser.
    void ShowChooser(const ase2heat::ui::ShapeChooser& chooser, std::optional<std::size_t> current);
    void EndChooser();

    ShapeCanvas* canvas() const { return canvas_; }
    StatusLine* status() const { return status_; }

  private:
    void BoxChanged();
    void Reload();
    void ReadSome();
    void ShapeRead(std::shared_ptr<const ase2heat::shape::Shape> shape, std::uint64_t reading);
    void Apply(const ase2heat::ui::PreviewController::Changes& changes);
    void HighlightCaretLine();

    QPlainTextEdit* box_;
    ase2heat::ui::PreviewController controller_;
    ShapeCanvas* canvas_;
    StatusLine* status_;
    // Coalesces the box's changes: the shape is read again once they pause.
    QTimer* reload_;
    bool placed_ = false;
    // The reading of a large box under way: which it is, the next block to
    // read and the bytes so far.
    ase2heat::ui::PreviewReading::Reading under_way_{};
    QTimer* read_step_;
    QTextBlock next_block_;
    std::string bytes_;
    QThreadPool reader_;
};
