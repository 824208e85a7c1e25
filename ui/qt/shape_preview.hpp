#pragma once

#include <QTextBlock>
#include <QThreadPool>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "preview_controller.hpp"
#include "preview_reader.hpp"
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
// reading again (PreviewReader, which this window lends its box, timers,
// worker and thread).
class ShapePreview : public QWidget, private ase2heat::ui::PreviewReader::Window {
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
    using Timer = ase2heat::ui::PreviewReader::Window::Timer;

    // What the reader is lent (PreviewReader::Window).
    std::size_t BoxCharacters() const override;
    std::string BoxBytes() const override;
    void BeginPieces() override;
    ase2heat::ui::BoxSlices::Slice ReadPiece() override;
    std::string TakePieces() override;
    void StartTimer(Timer timer) override;
    void StopTimer(Timer timer) override;
    void RunOnWorker(std::function<void()> job) override;
    void PostBack(std::function<void()> job) override;
    void ShapeRead(const ase2heat::ui::PreviewController::Changes& changes) override;

    QTimer* TimerOf(Timer timer) const;
    void Apply(const ase2heat::ui::PreviewController::Changes& changes);
    void HighlightCaretLine();

    QPlainTextEdit* box_;
    ase2heat::ui::PreviewController controller_;
    ShapeCanvas* canvas_;
    StatusLine* status_;
    // Coalesces the box's changes: the shape is read again once they pause.
    QTimer* reload_;
    bool placed_ = false;
    // Reads a large box's next blocks between events: the next block to
    // read and the bytes so far.
    QTimer* read_step_;
    QTextBlock next_block_;
    std::string bytes_;
    QThreadPool worker_;
    ase2heat::ui::PreviewReader reader_;
};
