/*
 * Draws the shape's picture with GDI into a held bitmap, copies that into the window's bitmap and
 * puts the caret's ring on top. Paint compares the picture wanted with the one held; when they
 * differ it either draws at once or starts a worker, and shows the held picture, moved and scaled
 * if need be, until the worker's is posted back. Both ways draw through DrawShape and GdiSink. A
 * worker has its own bitmap and is stopped through a shared atomic flag, while the canvas's
 * members change on the window's thread alone.
 */
#include "shape_canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "preview_design.hpp"

namespace {

using ase2heat::shape::ViewPoint;

namespace style = ase2heat::shape::style;

constexpr COLORREF Rgb(const style::Colour& colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

// Rounds to the nearest pixel, halves away from zero: 10.5 becomes 11 and -0.5 becomes -1.
POINT Pixel(const ViewPoint& p) {
    return {static_cast<LONG>(std::lround(p.x)), static_cast<LONG>(std::lround(p.y))};
}

// A GDI object selected into a DC for as long as it lives.
class Selected {
  public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(::SelectObject(dc, object)) {}
    // The old object goes back first, as GDI does not delete a pen or brush still selected into a
    // DC. Nested ones must end in reverse order for the same reason. Stock objects are not ours to
    // delete, so they are selected by hand instead.
    ~Selected() {
        ::SelectObject(dc_, old_);
        ::DeleteObject(object_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

  private:
    HDC dc_;
    HGDIOBJ object_;
    HGDIOBJ old_;
};

// Draws what the model makes of a shape as it makes it, every coordinate
// already cut to the area: GDI takes only 32-bit coordinates, and goes
// wrong long before them.
class GdiSink : public ase2heat::shape::PictureSink {
  public:
    // shapes, if any, tell how each shape looks.
    GdiSink(HDC dc, double pixel_ratio, const ase2heat::shape::LineShapes* shapes)
        : dc_(dc),
          pixel_ratio_(pixel_ratio),
          shapes_(shapes),
          pen_(dc, ::CreatePen(PS_SOLID, Size(style::kPathPen), Rgb(style::kPathColour))),
          brush_(dc, ::CreateSolidBrush(Rgb(style::kPathColour))) {}

    void Piece(std::span<const ViewPoint> points) override {
        line_.clear();
        for (const ViewPoint& p : points) {
            line_.push_back(Pixel(p));
        }
        ::Polyline(dc_, line_.data(), static_cast<int>(line_.size()));
    }
    // Filled with the current brush and outlined with the current pen, so UseShape has to change
    // both; Piece uses the pen alone.
    void Arrow(const std::array<ViewPoint, 3>& corners) override {
        const POINT head[] = {Pixel(corners[0]), Pixel(corners[1]), Pixel(corners[2])};
        ::Polygon(dc_, head, 3);
    }
    void Dot(ViewPoint at) override {
        // Ellipse stops short of its right and bottom bounds: with r = 3 and p.x = 10 it is given
        // 7 and 14 and covers 7 to 13, seven pixels centred on 10.
        const int r = Size(style::kDotRadius);
        const POINT p = Pixel(at);
        ::Ellipse(dc_, p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
    }
    void First(ViewPoint at) override {
        const Selected pen(dc_,
                           ::CreatePen(PS_SOLID, Size(style::kRingPen), Rgb(style::kFirstColour)));
        // Hollow, so that what is already drawn inside the ring stays visible.
        const HGDIOBJ brush = ::SelectObject(dc_, ::GetStockObject(HOLLOW_BRUSH));
        const int r = Size(style::kFirstRingRadius);
        const POINT p = Pixel(at);
        ::Ellipse(dc_, p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
        ::SelectObject(dc_, brush);
    }
    // GDI leaves out a rectangle's right and bottom edges: one more pixel
    // each way keeps the mark centred on its point.
    void Last(ViewPoint at) override {
        const Selected pen(dc_, ::CreatePen(PS_SOLID, 1, Rgb(style::kLastColour)));
        const Selected brush(dc_, ::CreateSolidBrush(Rgb(style::kLastColour)));
        const int half = Size(style::kLastSquareHalf);
        const POINT p = Pixel(at);
        ::Rectangle(dc_, p.x - half, p.y - half, p.x + half + 1, p.y + half + 1);
    }
    // The caret's ring is drawn over the picture, not in it.
    void Highlight(ViewPoint) override {}
    void UseShape(std::uint32_t shape) override {
        const auto stroke = ase2heat::shape::LineShapes::StrokeOf(shapes_, shape);
        const COLORREF colour = Rgb(stroke.colour);
        shape_pen_.emplace(dc_, ::CreatePen(PS_SOLID, Size(stroke.pen), colour));
        shape_brush_.emplace(dc_, ::CreateSolidBrush(colour));
    }
    // GDI dashes only a pen one pixel wide, its gaps left as they are with
    // a transparent background.
    void Jump(ViewPoint from, ViewPoint to) override {
        const Selected pen(dc_, ::CreatePen(PS_DASH, 1, Rgb(style::kJumpColour)));
        const int mode = ::SetBkMode(dc_, TRANSPARENT);
        const POINT line[] = {Pixel(from), Pixel(to)};
        ::Polyline(dc_, line, 2);
        ::SetBkMode(dc_, mode);
    }

  private:
    // Design pixels to device pixels: 3 at a ratio of 1.5 is 4.5, which gives 5. A pen whose width
    // comes out as 0 is still drawn one pixel wide.
    int Size(double design) const { return static_cast<int>(std::lround(design * pixel_ratio_)); }

    HDC dc_;
    // Must stay declared before pen_: members are initialized in the order declared, and pen_'s
    // initializer calls Size, which reads this.
    double pixel_ratio_;
    const ase2heat::shape::LineShapes* shapes_;
    Selected pen_;
    Selected brush_;
    // A shape's own pen and brush, over pen_ and brush_ (emplaced anew,
    // each selects its own and puts back the one before, then deletes its
    // own).
    std::optional<Selected> shape_pen_;
    // Declared after pen_ and brush_, so destroyed before them: the DC gets its earlier objects
    // back in reverse order.
    std::optional<Selected> shape_brush_;
    std::vector<POINT> line_;
};

// Draws the picture of points into dc, cut to area, unless cancel is set
// meanwhile; returns what it kept, for the next picture at its scale.
std::shared_ptr<const ase2heat::shape::KeptPoints> DrawShape(
    HDC dc, const RECT& area, const ase2heat::shape::PicturePoints& points, double pixel_ratio,
    const std::atomic<bool>& cancel) {
    // SelectClipRgn uses a copy of the region, so this one can be deleted straight away.
    const HRGN clip = ::CreateRectRgnIndirect(&area);
    ::SelectClipRgn(dc, clip);
    ::DeleteObject(clip);
    std::shared_ptr<const ase2heat::shape::KeptPoints> kept;
    {
        GdiSink sink(dc, pixel_ratio, points.line_shapes());
        ase2heat::shape::PictureBuilder builder(
            points.view(),
            {double(area.left), double(area.top), double(area.right), double(area.bottom)},
            pixel_ratio, sink);
        kept = points.AddTo(builder, cancel);
    }
    ::SelectClipRgn(dc, nullptr);
    return kept;
}

}  // namespace

ShapeCanvas::ShapeCanvas(const ase2heat::ui::PreviewController& controller, Workers& workers,
                         PostBack post_back, std::function<void()> redraw)
    : controller_(controller),
      workers_(workers),
      post_back_(std::move(post_back)),
      redraw_(std::move(redraw)) {}

// A picture already posted back is not stopped by this; it finds here_ expired and is dropped.
ShapeCanvas::~ShapeCanvas() {
    StopDrawing();
}

void ShapeCanvas::StopDrawing() {
    if (cancel_) {
        cancel_->store(true);
    }
    // Forgotten as well as cancelled: Paint starts no worker for a picture it believes is being
    // drawn, so the same one could never be asked for again.
    drawing_.reset();
}

void ShapeCanvas::Paint(HDC dc, HDC memory, const RECT& client, const RECT& area,
                        double pixel_ratio) {
    const int width = client.right;
    const int height = client.bottom;
    const Drawn wanted{controller_.shared_shape(), controller_.view(), area.right, area.bottom,
                       controller_.line_shapes()};
    // Lives for this call only. Each bitmap selected into it is taken out again before the next
    // step, as a selected bitmap can neither be deleted nor be selected into another DC.
    HDC cache = ::CreateCompatibleDC(dc);
    if (picture_.bitmap() == nullptr || !drawn_ || !(*drawn_ == wanted)) {
        const ase2heat::shape::PicturePoints points(wanted.shape, wanted.view, kept_.kept(),
                                                    wanted.line_shapes);
        if (ase2heat::ui::DrawnAtOnce(points.size(), width, height)) {
            // The bitmap is made for dc, not for cache: a new memory DC holds a monochrome bitmap,
            // and one made compatible with it would be monochrome too.
            const HGDIOBJ old = ::SelectObject(cache, picture_.For(dc, width, height));
            ::FillRect(cache, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
            // The flag is a temporary that lives until the whole statement ends, and nothing else
            // can reach it, so this drawing runs to its end.
            kept_.Keep(DrawShape(cache, area, points, pixel_ratio, std::atomic<bool>(false)));
            ::SelectObject(cache, old);
            drawn_ = wanted;
        } else if (!drawing_ || !(*drawing_ == wanted)) {
            // Reached only when no worker is on this very picture. Repaints go on meanwhile, for a
            // hover say, and each would otherwise cancel the drawing and start it over.
            StartDrawing(wanted, points, client, area, pixel_ratio);
        }
    }
    ::FillRect(memory, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    PaintStandIn(cache, memory, client, area, wanted);
    ::DeleteDC(cache);
    PaintCaretRing(memory, area, pixel_ratio);
}

void ShapeCanvas::PaintStandIn(HDC cache, HDC memory, const RECT& client, const RECT& area,
                               const Drawn& wanted) const {
    // No picture has been finished yet: the area stays the white that Paint filled it with.
    if (picture_.bitmap() == nullptr) {
        return;
    }
    const HGDIOBJ old_cache = ::SelectObject(cache, picture_.bitmap());
    const std::optional<ase2heat::shape::ShapeView::Mapping> mapping =
        drawn_ ? ase2heat::shape::StandInMapping(drawn_->shape, drawn_->view, wanted.shape,
                                                 wanted.view)
               : std::nullopt;
    // The very picture wanted is copied pixel for pixel; another is stretched into place if its
    // mapping allows, and otherwise the area stays white.
    if (drawn_ && *drawn_ == wanted) {
        ::BitBlt(memory, 0, 0, client.right, client.bottom, cache, 0, 0, SRCCOPY);
    } else if (mapping && ase2heat::ui::StandsIn(*mapping)) {
        // A moved picture can reach outside the area, so it is cut to it. With a scale of 1.5, dx
        // -100 and dy 20, a picture of 800 by 600 lands at -100, 20 and measures 1200 by 900.
        const HRGN clip = ::CreateRectRgnIndirect(&area);
        ::SelectClipRgn(memory, clip);
        ::DeleteObject(clip);
        ::SetStretchBltMode(memory, COLORONCOLOR);
        ::StretchBlt(memory, static_cast<int>(std::lround(mapping->dx)),
                     static_cast<int>(std::lround(mapping->dy)),
                     static_cast<int>(std::lround(drawn_->width * mapping->scale)),
                     static_cast<int>(std::lround(drawn_->height * mapping->scale)), cache, 0, 0,
                     drawn_->width, drawn_->height, SRCCOPY);
        ::SelectClipRgn(memory, nullptr);
    }
    ::SelectObject(cache, old_cache);
}

// The worker draws into a bitmap of its own, posted back when done unless
// cancelled meanwhile; one not taken is deleted with what it was posted in.
// A picture cancelled after it was posted is still the last finished one.
void ShapeCanvas::StartDrawing(const Drawn& wanted, const ase2heat::shape::PicturePoints& points,
                               const RECT& client, const RECT& area, double pixel_ratio) {
    if (cancel_) {
        cancel_->store(true);
    }
    // A new flag for each drawing: the worker just cancelled may still be reading the old one, and
    // clearing that would set it going again.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    drawing_ = wanted;
    // Captures no this, as the canvas may be gone before the worker is done; here tells the posted
    // job whether it still exists.
    workers_.Start([post_back = post_back_, here = std::weak_ptr<ShapeCanvas*>(here_), wanted,
                    points, client, area, pixel_ratio, cancel = cancel_] {
        // Shared because std::function must be copyable and a HeldBitmap is not. The last holder
        // deletes the bitmap, on the early return below too.
        auto drawn = std::make_shared<DrawnPicture>(wanted);
        const int width = std::max<int>(client.right, 1);
        const int height = std::max<int>(client.bottom, 1);
        // The screen's DC gives the bitmap its colour format; Paint's dc serves only during that
        // call and cannot be used here.
        HDC screen = ::GetDC(nullptr);
        HDC dc = ::CreateCompatibleDC(screen);
        drawn->bitmap.Take(::CreateCompatibleBitmap(screen, width, height), width, height);
        ::ReleaseDC(nullptr, screen);
        // Put back before the picture is posted: PaintStandIn selects the bitmap into another DC,
        // and it can be in only one at a time.
        const HGDIOBJ old = ::SelectObject(dc, drawn->bitmap.bitmap());
        ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        drawn->kept = DrawShape(dc, area, points, pixel_ratio, *cancel);
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        // A cancelled drawing may have stopped halfway, so its bitmap must not pass for a finished
        // picture.
        if (cancel->load()) {
            return;
        }
        post_back([here, drawn] {
            // The lock keeps the pointer alive, not the canvas, so the canvas must be destroyed on
            // the thread that runs this job.
            if (const std::shared_ptr<ShapeCanvas*> canvas = here.lock()) {
                (*canvas)->PictureDrawn(*drawn);
            }
        });
    });
}

void ShapeCanvas::PictureDrawn(DrawnPicture& drawn) {
    picture_.TakeFrom(drawn.bitmap);
    // Changes together with picture_, as PaintStandIn takes it for the description of that bitmap.
    drawn_ = drawn.drawn;
    kept_.Keep(std::move(drawn.kept));
    if (drawing_ && *drawing_ == drawn_) {
        drawing_.reset();
    }
    // Leads back to Paint, which copies the picture if it is still the one wanted.
    redraw_();
}

// The ring on the caret's point, over the picture.
void ShapeCanvas::PaintCaretRing(HDC dc, const RECT& area, double pixel_ratio) const {
    const std::optional<ViewPoint> ring = controller_.CaretRing();
    if (!ring) {
        return;
    }
    const ViewPoint at = *ring;
    const double r = style::kHighlightRadius * pixel_ratio;
    // Cuts a ring near the edge to the area, so that it does not run over what lies beside the
    // picture.
    const HRGN clip = ::CreateRectRgnIndirect(&area);
    ::SelectClipRgn(dc, clip);
    ::DeleteObject(clip);
    const HGDIOBJ hollow = ::SelectObject(dc, ::GetStockObject(HOLLOW_BRUSH));
    {
        const Selected pen(
            dc, ::CreatePen(PS_SOLID, static_cast<int>(std::lround(style::kRingPen * pixel_ratio)),
                            Rgb(style::kHighlightColour)));
        const int radius = static_cast<int>(std::lround(r));
        const POINT p = Pixel(at);
        ::Ellipse(dc, p.x - radius, p.y - radius, p.x + radius + 1, p.y + radius + 1);
    }
    ::SelectObject(dc, hollow);
    ::SelectClipRgn(dc, nullptr);
}
