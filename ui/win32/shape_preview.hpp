#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <optional>

#include "shape.hpp"
#include "shape_view.hpp"

// The "Shape preview" window: the shape the output box's text draws, as it
// would be saved, with a status line under it, drawn with GDI into an
// off-screen bitmap so nothing flickers. It follows the box: an edit
// redraws it once typing pauses, the caret's line highlights its point, a
// click on a point selects its line. The wheel zooms about the pointer,
// dragging pans, a double-click fits the whole path; with the focus, +, -,
// the arrows and Home do the same.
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
    // The box's caret moved.
    void CaretMoved();

    const ase2heat::ui::ShapeView& view() const { return view_; }
    std::optional<std::size_t> highlighted() const { return highlighted_; }
    const std::wstring& status() const { return status_; }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam);

    void Reload();
    RECT PictureRect() const;
    void FitWhole();
    void Paint(HDC dc);
    void DrawPicture(HDC dc, const RECT& area);
    void ShowStatus(std::optional<std::size_t> point);
    std::optional<std::size_t> PointNear(POINT at) const;
    void SelectLineOf(std::size_t point);
    void Zoom(double factor, POINT at);
    void Pan(double dx, double dy);
    int Scaled(int pixels) const;

    HWND window_ = nullptr;
    HWND owner_;
    HWND box_;
    std::shared_ptr<const ase2heat::ui::Shape> shape_;
    ase2heat::ui::ShapeView view_;
    bool fitted_ = false;
    bool placed_ = false;
    std::optional<std::size_t> highlighted_;
    std::wstring status_;
    std::optional<POINT> press_;
    POINT last_drag_{};
    bool dragged_ = false;
};
