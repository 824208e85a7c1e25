#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "box_pieces.hpp"
#include "held_bitmap.hpp"
#include "posted_jobs.hpp"
#include "preview_controller.hpp"
#include "preview_reader.hpp"
#include "preview_reading.hpp"
#include "shape_canvas.hpp"
#include "workers.hpp"

// The "Shape preview" window: the shape the output box's text draws, as it
// would be saved, with a status line under it, drawn with GDI into an
// off-screen bitmap so nothing flickers. It follows the box: an edit
// redraws it once typing pauses, the caret's line highlights its point, a
// click on a point selects its line; hidden, it reads nothing and catches up
// when shown. What it does with input is the controller's; this window
// turns its messages into the controller's calls and paints the canvas and
// the status line; when it reads the box is the reader's, which this window
// lends its box, timers, worker and thread.
class ShapePreview : private ase2heat::ui::PreviewReader::Window {
  public:
    // Owned by owner, which it stays above and minimises and closes with.
    ShapePreview(HWND owner, HWND box);
    ~ShapePreview();
    ShapePreview(const ShapePreview&) = delete;
    ShapePreview& operator=(const ShapePreview&) = delete;

    // Shown beside the owner the first time, brought to the front after.
    void ShowBesideOwner();
    HWND Handle() const { return window_; }

    // The box's text changed: read again once typing pauses.
    void BoxChanged();
    // The box is to be filled from another file: its shape is fitted whole,
    // not seen in this one's view.
    void FitNextShape();
    // A conversion filled the box with the lines of these shapes.
    // (box_as_converted: as PreviewController::ShapesConverted takes it.)
    void ShapesConverted(ase2heat::shape::LineShapes shapes, bool box_as_converted = false);
    // The Shapes chooser is open: the picture shows what its OK takes
    // (PreviewController::ShowChooser), until EndChooser.
    void ShowChooser(const ase2heat::ui::ShapeChooser& chooser, std::optional<std::size_t> current);
    void EndChooser();
    // The box's caret moved.
    void CaretMoved();

    const ase2heat::shape::ShapeView& view() const { return controller_.view(); }
    std::optional<std::size_t> highlighted() const { return controller_.highlighted(); }
    const std::wstring& status() const { return status_; }

  private:
    using Timer = ase2heat::ui::PreviewReader::Window::Timer;

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
    // What OnMessage hands each message to.
    void OnPaint();
    void OnTimer(UINT_PTR timer);
    void OnWheel(WPARAM wparam, POINT pointer);
    void OnPress(POINT at);
    void OnMove(POINT at);
    void OnRelease(POINT at);
    // Whether the key was one of the preview's.
    bool OnKey(WPARAM key);
    void OnDpiChanged(const RECT& suggested);
    void OnClose();

    // What the reader is lent (PreviewReader::Window).
    std::size_t BoxCharacters() const override { return box_text_.Characters(); }
    std::string BoxBytes() const override { return box_text_.Bytes(); }
    void BeginPieces() override { box_text_.Begin(); }
    ase2heat::ui::BoxSlices::Slice ReadPiece() override { return box_text_.ReadPiece(); }
    std::string TakePieces() override { return box_text_.Take(); }
    void StartTimer(Timer timer) override;
    void StopTimer(Timer timer) override;
    void RunOnWorker(std::function<void()> job) override;
    void PostBack(std::function<void()> job) override;
    void ShapeRead(const ase2heat::ui::PreviewController::Changes& changes) override;

    void Resized();
    void Apply(const ase2heat::ui::PreviewController::Changes& changes);
    RECT PictureRect() const;
    void Paint(HDC dc);
    void PaintStatus(HDC dc, RECT area) const;
    int Scaled(int pixels) const;
    // Device pixels a design pixel (the window's DPI over 96).
    double PixelRatio() const { return Scaled(100) / 100.0; }

    HWND window_ = nullptr;
    HWND owner_;
    HWND box_;
    BoxPieces box_text_;
    ase2heat::ui::PreviewController controller_;
    std::wstring status_;
    bool placed_ = false;
    // The bitmap the window is drawn into before it is copied to the screen.
    HeldBitmap back_buffer_;
    // What workers post back, run at kJobsPosted.
    static constexpr UINT kJobsPosted = WM_APP + 1;
    std::optional<PostedJobs> posted_;
    ShapeCanvas canvas_;
    ase2heat::ui::PreviewReader reader_;
    // Declared last, so it goes first: it waits for the workers, which post
    // to posted_.
    Workers workers_;
};
