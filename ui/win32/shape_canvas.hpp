#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "held_bitmap.hpp"
#include "preview_controller.hpp"
#include "preview_picture.hpp"
#include "preview_schedule.hpp"
#include "workers.hpp"

// Paints the shape preview's picture as its controller sees it, with GDI,
// into the bitmap the window is drawn into.
//
// The picture is drawn again only when the shape, the view or the size has
// changed, into a bitmap held from frame to frame: a hover or a caret move
// costs a copy, and the caret's ring is drawn over it. A picture that costs
// more than DrawnAtOnce allows (its points and its pixels) is drawn by a
// worker into a bitmap of its own, posted back when done and cancelled by
// the next change, so the window never waits for it: meanwhile the last
// finished picture is shown, moved and scaled to the new view.
class ShapeCanvas {
  public:
    // Posts a job to the window's thread (PostedJobs::Post).
    using PostBack = std::function<void(std::function<void()>)>;

    // redraw: the window is to be painted again, a picture a worker drew
    // being in. The workers and what they post back outlive the canvas.
    ShapeCanvas(const ase2heat::ui::PreviewController& controller, Workers& workers,
                PostBack post_back, std::function<void()> redraw);
    ~ShapeCanvas();
    ShapeCanvas(const ShapeCanvas&) = delete;
    ShapeCanvas& operator=(const ShapeCanvas&) = delete;

    // Paints into memory, a bitmap of client's size made for dc, the picture
    // in area, at pixel_ratio device pixels a design pixel.
    void Paint(HDC dc, HDC memory, const RECT& client, const RECT& area, double pixel_ratio);
    // The window is hidden: a picture no one sees is not drawn.
    void StopDrawing();

  private:
    // A picture: of which shape, in which view, of which size.
    struct Drawn {
        std::shared_ptr<const ase2heat::shape::Shape> shape;
        ase2heat::shape::ShapeView view;
        LONG width;
        LONG height;
        // The shapes it is drawn by, each in its colour, if it is.
        std::shared_ptr<const ase2heat::shape::LineShapes> line_shapes;
        bool operator==(const Drawn&) const = default;
    };
    // A picture a worker drew, in its own bitmap, and what it kept.
    struct DrawnPicture {
        explicit DrawnPicture(const Drawn& of) : drawn(of) {}
        HeldBitmap bitmap;
        Drawn drawn;
        std::shared_ptr<const ase2heat::shape::KeptPoints> kept;
    };

    void StartDrawing(const Drawn& wanted, const ase2heat::shape::PicturePoints& points,
                      const RECT& client, const RECT& area, double pixel_ratio);
    void PictureDrawn(DrawnPicture& drawn);
    // The last finished picture, placed in the view now asked for.
    void PaintStandIn(HDC cache, HDC memory, const RECT& client, const RECT& area,
                      const Drawn& wanted) const;
    void PaintCaretRing(HDC dc, const RECT& area, double pixel_ratio) const;

    const ase2heat::ui::PreviewController& controller_;
    Workers& workers_;
    PostBack post_back_;
    std::function<void()> redraw_;
    // The last finished picture, and of what.
    HeldBitmap picture_;
    std::optional<Drawn> drawn_;
    ase2heat::ui::KeptForPans kept_;
    // The picture a worker is drawing, and how to stop it.
    std::optional<Drawn> drawing_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    // What a picture posted back reaches: this canvas, until it goes.
    std::shared_ptr<ShapeCanvas*> here_ = std::make_shared<ShapeCanvas*>(this);
};
