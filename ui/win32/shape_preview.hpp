#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "preview_controller.hpp"
#include "preview_picture.hpp"
#include "preview_reading.hpp"
#include "preview_schedule.hpp"
#include "workers.hpp"

// The "Shape preview" window: the shape the output box's text draws, as it
// would be saved, with a status line under it, drawn with GDI into an
// off-screen bitmap so nothing flickers. It follows the box: an edit
// redraws it once typing pauses, the caret's line highlights its point, a
// click on a point selects its line; hidden, it reads nothing and catches up
// when shown. What it does with input is the controller's; this window
// turns its messages into the controller's calls and draws.
class ShapePreview {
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
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

    void Reload();
    void ReadSome();
    void Resized();
    void Apply(const ase2heat::ui::PreviewController::Changes& changes);
    RECT PictureRect() const;
    void Paint(HDC dc);
    void DrawHighlight(HDC dc, const RECT& area);
    int Scaled(int pixels) const;

    HWND window_ = nullptr;
    HWND owner_;
    HWND box_;
    ase2heat::ui::PreviewController controller_;
    std::wstring status_;
    bool placed_ = false;
    // The last picture drawn, and of what.
    struct Drawn {
        std::shared_ptr<const ase2heat::shape::Shape> shape;
        ase2heat::shape::ShapeView view;
        LONG width;
        LONG height;
        // The shapes it is drawn by, each in its colour, if it is.
        std::shared_ptr<const ase2heat::shape::LineShapes> line_shapes;
        bool operator==(const Drawn&) const = default;
    };
    // A bitmap held from frame to frame, and its size.
    struct HeldBitmap {
        HBITMAP bitmap = nullptr;
        int width = 0;
        int height = 0;
        HeldBitmap() = default;
        ~HeldBitmap();
        HeldBitmap(const HeldBitmap&) = delete;
        HeldBitmap& operator=(const HeldBitmap&) = delete;
        void Take(HBITMAP taken, int taken_width, int taken_height);
    };
    static HBITMAP Bitmap(HeldBitmap& held, HDC dc, int width, int height);
    // The picture and the bitmap the window is drawn into before it is
    // copied to the screen.
    HeldBitmap picture_;
    HeldBitmap back_buffer_;
    std::optional<Drawn> drawn_;
    // The picture a worker is drawing, and how to stop it.
    struct DrawnPicture {
        HBITMAP bitmap;
        int width;
        int height;
        Drawn drawn;
        std::shared_ptr<const ase2heat::shape::KeptPoints> kept;
    };
    static constexpr UINT kPictureDrawn = WM_APP + 1;
    void StartDrawing(const Drawn& wanted, const ase2heat::shape::PicturePoints& points,
                      const RECT& client, const RECT& area, double pixel_ratio);
    ase2heat::ui::KeptForPans kept_;
    void PictureDrawn(DrawnPicture* drawn);
    std::optional<Drawn> drawing_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    // A shape a worker has read from the box, and which reading it was.
    struct ReadShape {
        std::shared_ptr<const ase2heat::shape::Shape> shape;
        std::uint64_t reading;
    };
    static constexpr UINT kShapeRead = WM_APP + 2;
    void ShapeRead(ReadShape* read);
    // The reading under way, and a large box's slices read so far.
    ase2heat::ui::PreviewReading::Reading under_way_{};
    std::optional<ase2heat::ui::BoxSlices> slices_;
    // Declared last, so it goes first: it waits for the workers.
    Workers workers_;
};
