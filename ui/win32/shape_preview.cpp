#include "shape_preview.hpp"

#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "box_text.hpp"
#include "preview_design.hpp"
#include "preview_picture.hpp"
#include "preview_reading.hpp"
#include "preview_schedule.hpp"
#include "preview_window_design.hpp"
#include "window_text.hpp"

namespace {

using ase2heat::shape::ViewPoint;

constexpr wchar_t kClassName[] = L"ShapePreview";
constexpr UINT_PTR kReloadTimer = 1;
// Each tick of this timer reads the next slice of a large box: a timer's
// message comes after any input waiting, so the window answers between.
constexpr UINT_PTR kReadTimer = 2;
// An edit control counts CR LF as two characters.
constexpr std::size_t kBreakSize = 2;
constexpr auto kReadSlice = std::chrono::milliseconds(ase2heat::ui::kReadSliceMs);
constexpr std::size_t kCharactersBetweenClockLooks = 1 << 16;

// The shape of a box's text.
std::shared_ptr<const ase2heat::shape::Shape> ShapeOfBox(const std::wstring& text) {
    std::string bytes;
    ase2heat::ui::AppendBoxBytesMarkingOthers(
        {reinterpret_cast<const char16_t*>(text.data()), text.size()}, bytes);
    return std::make_shared<const ase2heat::shape::Shape>(
        ase2heat::shape::ShapeOfText(std::move(bytes)));
}

namespace preview = ase2heat::ui::preview;
namespace style = ase2heat::shape::style;

constexpr COLORREF Rgb(const style::Colour& colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

std::wstring Latin1(const std::string& bytes) {
    std::u16string text;
    ase2heat::ui::AppendBoxText(bytes, text);
    return {text.begin(), text.end()};
}

ViewPoint At(POINT p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

POINT Pixel(const ViewPoint& p) {
    return {static_cast<LONG>(std::lround(p.x)), static_cast<LONG>(std::lround(p.y))};
}

// A GDI object selected into a DC for as long as it lives.
class Selected {
  public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(::SelectObject(dc, object)) {}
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
    void Arrow(const std::array<ViewPoint, 3>& corners) override {
        const POINT head[] = {Pixel(corners[0]), Pixel(corners[1]), Pixel(corners[2])};
        ::Polygon(dc_, head, 3);
    }
    void Dot(ViewPoint at) override {
        const int r = Size(style::kDotRadius);
        const POINT p = Pixel(at);
        ::Ellipse(dc_, p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
    }
    void First(ViewPoint at) override {
        const Selected pen(dc_,
                           ::CreatePen(PS_SOLID, Size(style::kRingPen), Rgb(style::kFirstColour)));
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
        const style::ShapeLook look =
            shapes_ != nullptr ? shapes_->LookOf(shape) : style::ShapeLook::kChosen;
        const std::uint32_t number = shapes_ != nullptr ? shapes_->ColourOf(shape) : shape;
        const COLORREF colour = Rgb(style::LookedColour(style::ShapeColour(number), look));
        shape_pen_.emplace(
            dc_, ::CreatePen(PS_SOLID, Size(style::LookedPen(style::kPathPen, look)), colour));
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
    int Size(double design) const { return static_cast<int>(std::lround(design * pixel_ratio_)); }

    HDC dc_;
    double pixel_ratio_;
    const ase2heat::shape::LineShapes* shapes_;
    Selected pen_;
    Selected brush_;
    // A shape's own pen and brush, over pen_ and brush_ (emplaced anew,
    // each selects its own and puts back the one before, then deletes its
    // own).
    std::optional<Selected> shape_pen_;
    std::optional<Selected> shape_brush_;
    std::vector<POINT> line_;
};

// Draws the picture of points into dc, cut to area, unless cancel is set
// meanwhile; returns what it kept, for the next picture at its scale.
std::shared_ptr<const ase2heat::shape::KeptPoints> DrawShape(
    HDC dc, const RECT& area, const ase2heat::shape::PicturePoints& points, double pixel_ratio,
    const std::atomic<bool>& cancel) {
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

ShapePreview::ShapePreview(HWND owner, HWND box)
    : owner_(owner), box_(box), controller_(kBreakSize) {
    const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kClassName;
    ::RegisterClassExW(&window_class);
    // An owned window: above its owner, minimised and closed with it.
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"Shape preview",
                                WS_OVERLAPPEDWINDOW & ~WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                                preview::kWindowWidth, preview::kWindowHeight, owner, nullptr,
                                instance, this);
    Reload();
}

// The workers are cancelled here, and waited for as workers_ goes: their
// posts to the window, gone by then, fail, and they free what they made.
ShapePreview::~ShapePreview() {
    controller_.reading().Cancel();
    if (cancel_) {
        cancel_->store(true);
    }
    ::DestroyWindow(window_);
}

int ShapePreview::Scaled(int pixels) const {
    return ::MulDiv(pixels, static_cast<int>(::GetDpiForWindow(window_)), 96);
}

void ShapePreview::ShowBesideOwner() {
    if (!placed_) {
        RECT owner{};
        ::GetWindowRect(owner_, &owner);
        ::SetWindowPos(window_, nullptr, owner.right + Scaled(preview::kWindowGap), owner.top,
                       Scaled(preview::kWindowWidth), Scaled(preview::kWindowHeight),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        placed_ = true;
    }
    if (controller_.reading().stale()) {
        Reload();
    }
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
    CaretMoved();
}

void ShapePreview::FitNextShape() {
    controller_.FitNextShape();
}

void ShapePreview::ShapesConverted(ase2heat::shape::LineShapes shapes, bool box_as_converted) {
    Apply(controller_.ShapesConverted(std::move(shapes), box_as_converted));
}

void ShapePreview::ShowChooser(const ase2heat::ui::ShapeChooser& chooser,
                               std::optional<std::size_t> current) {
    Apply(controller_.ShowChooser(chooser, current));
}

void ShapePreview::EndChooser() {
    Apply(controller_.EndChooser());
}

void ShapePreview::BoxChanged() {
    ::KillTimer(window_, kReadTimer);
    slices_.reset();
    if (controller_.reading().BoxChanged(::IsWindowVisible(window_) != FALSE)) {
        ::SetTimer(window_, kReloadTimer, ase2heat::ui::kReloadPauseMs, nullptr);
    }
}

// A large box is read a slice at a time (ReadSome) and its shape made by
// a worker thread, handed back with kShapeRead; an edit meanwhile makes it
// stale.
void ShapePreview::Reload() {
    ::KillTimer(window_, kReloadTimer);
    ::KillTimer(window_, kReadTimer);
    slices_.reset();
    const auto length = static_cast<std::size_t>(::GetWindowTextLengthW(box_));
    under_way_ = controller_.reading().Start(length);
    if (under_way_.at_once) {
        ShapeRead(new ReadShape{ShapeOfBox(TextOf(box_)), under_way_.number});
        return;
    }
    slices_.emplace(length);
    ::SetTimer(window_, kReadTimer, USER_TIMER_MINIMUM, nullptr);
    ReadSome();
}

// The next slice of a large box, straight from the edit control's own
// buffer (EM_GETHANDLE): WM_GETTEXT would copy the whole text at once, some
// 200 ms for a million lines. The buffer holds still while it is locked,
// and between slices any change ends this reading (BoxChanged).
void ShapePreview::ReadSome() {
    // A tick may come after the timer is killed: the reading it was for has
    // ended, or the box has changed under it.
    if (!slices_) {
        return;
    }
    using Slice = ase2heat::ui::BoxSlices::Slice;
    const auto length = static_cast<std::size_t>(::GetWindowTextLengthW(box_));
    const auto handle = reinterpret_cast<HLOCAL>(::SendMessageW(box_, EM_GETHANDLE, 0, 0));
    const auto* text =
        handle != nullptr ? static_cast<const char16_t*>(::LocalLock(handle)) : nullptr;
    Slice slice = Slice::kMore;
    if (text == nullptr) {
        // An edit control without a buffer of its own to lend: read whole.
        const std::wstring whole = TextOf(box_);
        slice = slices_->Read({reinterpret_cast<const char16_t*>(whole.data()), whole.size()},
                              whole.size());
    } else {
        const auto start = std::chrono::steady_clock::now();
        while (slice == Slice::kMore && std::chrono::steady_clock::now() - start < kReadSlice) {
            slice = slices_->Read({text, length}, kCharactersBetweenClockLooks);
        }
        ::LocalUnlock(handle);
    }
    if (slice == Slice::kBoxChanged) {
        Reload();
        return;
    }
    if (slice == Slice::kMore) {
        return;
    }
    ::KillTimer(window_, kReadTimer);
    workers_.Start(
        [window = window_, bytes = slices_->TakeBytes(), reading = under_way_]() mutable {
            std::optional<ase2heat::shape::Shape> shape =
                ase2heat::shape::ShapeOfText(std::move(bytes), *reading.cancel);
            if (!shape) {
                return;
            }
            auto* read = new ReadShape{
                std::make_shared<const ase2heat::shape::Shape>(std::move(*shape)), reading.number};
            if (!::PostMessageW(window, kShapeRead, 0, reinterpret_cast<LPARAM>(read))) {
                delete read;
            }
        });
    slices_.reset();
}

void ShapePreview::ShapeRead(ReadShape* read) {
    const std::unique_ptr<ReadShape> owned(read);
    Apply(controller_.ShapeRead(read->reading, std::move(read->shape)));
    CaretMoved();
}

void ShapePreview::CaretMoved() {
    if (!::IsWindowVisible(window_)) {
        return;  // highlighted when shown
    }
    DWORD start = 0;
    ::SendMessageW(box_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    Apply(controller_.CaretAt(start));
}

RECT ShapePreview::PictureRect() const {
    RECT client{};
    ::GetClientRect(window_, &client);
    client.bottom = std::max(client.top, client.bottom - Scaled(preview::kStatusHeight));
    return client;
}

void ShapePreview::Resized() {
    const RECT area = PictureRect();
    Apply(controller_.Resize(area.right - area.left, area.bottom - area.top, Scaled(100) / 100.0));
}

// Only what changed is drawn again: the status line alone for a hover.
void ShapePreview::Apply(const ase2heat::ui::PreviewController::Changes& changes) {
    if (changes.status) {
        status_ = Latin1(controller_.status());
    }
    if (changes.picture) {
        ::InvalidateRect(window_, nullptr, FALSE);
    } else if (changes.status) {
        RECT client{};
        ::GetClientRect(window_, &client);
        RECT status = client;
        status.top = PictureRect().bottom;
        ::InvalidateRect(window_, &status, FALSE);
    }
    if (changes.reload) {
        Reload();
    }
    if (changes.select) {
        ::SendMessageW(box_, EM_SETSEL, changes.select_start, changes.select_end);
        ::SendMessageW(box_, EM_SCROLLCARET, 0, 0);
    }
}

// Everything is drawn into a bitmap first and copied to the window in one
// step, so nothing flickers.
void ShapePreview::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(window_, &client);
    const int width = client.right;
    const int height = client.bottom;
    HDC memory = ::CreateCompatibleDC(dc);
    const HGDIOBJ old_bitmap = ::SelectObject(memory, Bitmap(back_buffer_, dc, width, height));

    const RECT picture = PictureRect();
    // The picture is drawn again only when the shape, the view or the size
    // has changed: a hover or a caret move costs a copy.
    const Drawn wanted{controller_.shared_shape(), controller_.view(), picture.right,
                       picture.bottom, controller_.line_shapes()};
    HDC cache = ::CreateCompatibleDC(dc);
    const double pixel_ratio = Scaled(100) / 100.0;
    if (picture_.bitmap == nullptr || !drawn_ || !(*drawn_ == wanted)) {
        const ase2heat::shape::PicturePoints points(wanted.shape, wanted.view, kept_.kept(),
                                                    wanted.line_shapes);
        if (ase2heat::ui::DrawnAtOnce(points.size(), width, height)) {
            const HGDIOBJ old = ::SelectObject(cache, Bitmap(picture_, dc, width, height));
            ::FillRect(cache, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
            kept_.Keep(DrawShape(cache, picture, points, pixel_ratio, std::atomic<bool>(false)));
            ::SelectObject(cache, old);
            drawn_ = wanted;
        } else if (!drawing_ || !(*drawing_ == wanted)) {
            StartDrawing(wanted, points, client, picture, pixel_ratio);
        }
    }
    ::FillRect(memory, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    if (picture_.bitmap != nullptr) {
        // The last finished picture, placed in the view now asked for.
        const HGDIOBJ old_cache = ::SelectObject(cache, picture_.bitmap);
        const std::optional<ase2heat::shape::ShapeView::Mapping> mapping =
            drawn_ ? ase2heat::shape::StandInMapping(drawn_->shape, drawn_->view, wanted.shape,
                                                     wanted.view)
                   : std::nullopt;
        if (drawn_ && *drawn_ == wanted) {
            ::BitBlt(memory, 0, 0, width, height, cache, 0, 0, SRCCOPY);
        } else if (mapping && ase2heat::ui::StandsIn(*mapping)) {
            const HRGN clip = ::CreateRectRgnIndirect(&picture);
            ::SelectClipRgn(memory, clip);
            ::DeleteObject(clip);
            ::SetStretchBltMode(memory, COLORONCOLOR);
            ::StretchBlt(memory, static_cast<int>(std::lround(mapping->dx)),
                         static_cast<int>(std::lround(mapping->dy)),
                         static_cast<int>(std::lround(drawn_->width * mapping->scale)),
                         static_cast<int>(std::lround(drawn_->height * mapping->scale)), cache, 0,
                         0, drawn_->width, drawn_->height, SRCCOPY);
            ::SelectClipRgn(memory, nullptr);
        }
        ::SelectObject(cache, old_cache);
    }
    ::DeleteDC(cache);
    DrawHighlight(memory, picture);

    RECT status = {0, picture.bottom, width, height};
    ::FillRect(memory, &status, ::GetSysColorBrush(COLOR_BTNFACE));
    status.left += Scaled(preview::kStatusPadding);
    // The box's font, which follows the window's DPI.
    const HGDIOBJ old_font =
        ::SelectObject(memory, reinterpret_cast<HFONT>(::SendMessageW(box_, WM_GETFONT, 0, 0)));
    ::SetBkMode(memory, TRANSPARENT);
    ::SetTextColor(memory, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextW(memory, status_.c_str(), static_cast<int>(status_.size()), &status,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SelectObject(memory, old_font);

    ::BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old_bitmap);
    ::DeleteDC(memory);
}

// A picture that costs more than DrawnAtOnce allows is drawn by a worker
// thread into a bitmap of its own, handed back with kPictureDrawn; the next
// change cancels it.
void ShapePreview::StartDrawing(const Drawn& wanted, const ase2heat::shape::PicturePoints& points,
                                const RECT& client, const RECT& area, double pixel_ratio) {
    if (cancel_) {
        cancel_->store(true);
    }
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    drawing_ = wanted;
    workers_.Start([window = window_, wanted, points, client, area, pixel_ratio, cancel = cancel_] {
        HDC screen = ::GetDC(nullptr);
        HDC dc = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, std::max<LONG>(client.right, 1),
                                                  std::max<LONG>(client.bottom, 1));
        ::ReleaseDC(nullptr, screen);
        const HGDIOBJ old = ::SelectObject(dc, bitmap);
        ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        auto kept = DrawShape(dc, area, points, pixel_ratio, *cancel);
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        auto* drawn = new DrawnPicture{bitmap, std::max<int>(client.right, 1),
                                       std::max<int>(client.bottom, 1), wanted, std::move(kept)};
        if (cancel->load() ||
            !::PostMessageW(window, kPictureDrawn, 0, reinterpret_cast<LPARAM>(drawn))) {
            ::DeleteObject(bitmap);
            delete drawn;
        }
    });
}

void ShapePreview::PictureDrawn(DrawnPicture* drawn) {
    picture_.Take(drawn->bitmap, drawn->width, drawn->height);
    drawn_ = drawn->drawn;
    kept_.Keep(std::move(drawn->kept));
    if (drawing_ && *drawing_ == drawn_) {
        drawing_.reset();
    }
    delete drawn;
    ::InvalidateRect(window_, nullptr, FALSE);
}

// A bitmap of width by height for dc, the one held when it is of that size:
// a frame of a large window allocates nothing.
HBITMAP ShapePreview::Bitmap(HeldBitmap& held, HDC dc, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (held.bitmap == nullptr || held.width != width || held.height != height) {
        held.Take(::CreateCompatibleBitmap(dc, width, height), width, height);
    }
    return held.bitmap;
}

ShapePreview::HeldBitmap::~HeldBitmap() {
    Take(nullptr, 0, 0);
}

void ShapePreview::HeldBitmap::Take(HBITMAP taken, int taken_width, int taken_height) {
    if (bitmap != nullptr) {
        ::DeleteObject(bitmap);
    }
    bitmap = taken;
    width = taken_width;
    height = taken_height;
}

// The ring on the caret's point, over the picture.
void ShapePreview::DrawHighlight(HDC dc, const RECT& area) {
    const std::optional<ViewPoint> ring = controller_.CaretRing();
    if (!ring) {
        return;
    }
    const ViewPoint at = *ring;
    const double pixel_ratio = Scaled(100) / 100.0;
    const double r = style::kHighlightRadius * pixel_ratio;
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

LRESULT CALLBACK ShapePreview::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* preview = static_cast<ShapePreview*>(
            reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        preview->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(preview));
    }
    auto* preview = reinterpret_cast<ShapePreview*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (preview == nullptr) {
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return preview->OnMessage(message, wparam, lparam);
}

LRESULT ShapePreview::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    using Key = ase2heat::ui::PreviewController::Key;
    const POINT at = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = ::BeginPaint(window_, &paint);
            Paint(dc);
            ::EndPaint(window_, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        case WM_ERASEBKGND:
            return 1;  // painted whole in WM_PAINT
        case WM_SIZE:
            Resized();
            return 0;
        case WM_TIMER:
            if (wparam == kReloadTimer) {
                Reload();
            } else if (wparam == kReadTimer) {
                ReadSome();
            }
            return 0;
        case WM_MOUSEWHEEL: {
            // The notches of a flick already queued behind this one make
            // one zoom, about where the pointer was at the last.
            double notches = GET_WHEEL_DELTA_WPARAM(wparam) / double{WHEEL_DELTA};
            POINT pointer = at;  // screen coordinates for the wheel
            MSG next;
            while (::PeekMessageW(&next, window_, WM_MOUSEWHEEL, WM_MOUSEWHEEL, PM_REMOVE)) {
                notches += GET_WHEEL_DELTA_WPARAM(next.wParam) / double{WHEEL_DELTA};
                pointer = {GET_X_LPARAM(next.lParam), GET_Y_LPARAM(next.lParam)};
            }
            ::ScreenToClient(window_, &pointer);
            Apply(controller_.Wheel(notches, At(pointer)));
            return 0;
        }
        case WM_LBUTTONDOWN:
            ::SetFocus(window_);
            ::SetCapture(window_);
            Apply(controller_.Press(At(at)));
            return 0;
        case WM_MOUSEMOVE: {
            TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, window_, 0};
            ::TrackMouseEvent(&leave);
            Apply(controller_.Move(At(at)));
            return 0;
        }
        case WM_MOUSELEAVE:
            Apply(controller_.Leave());
            return 0;
        case WM_LBUTTONUP:
            if (::GetCapture() == window_) {
                ::ReleaseCapture();
            }
            Apply(controller_.Release(At(at)));
            return 0;
        case WM_LBUTTONDBLCLK:
            Apply(controller_.DoubleClick());
            return 0;
        case WM_KEYDOWN: {
            static const std::pair<WPARAM, Key> kKeys[] = {{VK_ADD, Key::kZoomIn},
                                                           {VK_OEM_PLUS, Key::kZoomIn},
                                                           {VK_SUBTRACT, Key::kZoomOut},
                                                           {VK_OEM_MINUS, Key::kZoomOut},
                                                           {VK_LEFT, Key::kLeft},
                                                           {VK_RIGHT, Key::kRight},
                                                           {VK_UP, Key::kUp},
                                                           {VK_DOWN, Key::kDown},
                                                           {VK_HOME, Key::kHome}};
            for (const auto& [virtual_key, key] : kKeys) {
                if (wparam == virtual_key) {
                    Apply(controller_.Press(key));
                    return 0;
                }
            }
            break;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            Resized();
            return 0;
        }
        case kShapeRead:
            ShapeRead(reinterpret_cast<ReadShape*>(lparam));
            return 0;
        case kPictureDrawn:
            PictureDrawn(reinterpret_cast<DrawnPicture*>(lparam));
            return 0;
        case WM_CLOSE:
            // Closing only hides it; it goes with its owner. A hidden
            // preview draws nothing.
            if (cancel_) {
                cancel_->store(true);
            }
            drawing_.reset();
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}
