/*
 * Turns the messages of one preview window into calls on controller_, reader_ and canvas_. Most
 * controller_ calls return a set of changes, and Apply carries it out by repainting, re-reading
 * the box or selecting text in it. reader_ is handed this object, which offers it timers, worker
 * jobs and a way to post back. Posted jobs come home through the kJobsPosted message and run
 * inside the window procedure. The window lives as long as its object: closing hides it, and
 * showing it again keeps its place.
 */
#include "shape_preview.hpp"

#include <windowsx.h>

#include <algorithm>
#include <string>
#include <utility>

#include "box_text.hpp"
#include "preview_window_design.hpp"

namespace {

using ase2heat::shape::ViewPoint;

constexpr wchar_t kClassName[] = L"ShapePreview";
constexpr UINT_PTR kReloadTimer = 1;
// Each tick of this timer reads the next slice of a large box: a timer's
// message comes after any input waiting, so the window answers between.
constexpr UINT_PTR kReadTimer = 2;
// An edit control counts CR LF as two characters.
constexpr std::size_t kBreakSize = 2;

namespace preview = ase2heat::ui::preview;

// Goes through UTF-16 units, which are copied one for one because wchar_t has 16 bits on Windows.
std::wstring Latin1(const std::string& bytes) {
    std::u16string text;
    ase2heat::ui::AppendBoxText(bytes, text);
    return {text.begin(), text.end()};
}

ViewPoint At(POINT p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

}  // namespace

// The two canvas_ callbacks use window_ and posted_, which are filled only in the body, so neither
// may be called while the members are being set up. Reload comes last for the same reason: by then
// the timers have a window and finished jobs have a queue.
ShapePreview::ShapePreview(HWND owner, HWND box)
    : owner_(owner),
      box_(box),
      box_text_(box),
      controller_(kBreakSize),
      canvas_(
          controller_, workers_, [this](std::function<void()> job) { PostBack(std::move(job)); },
          [this] { ::InvalidateRect(window_, nullptr, FALSE); }),
      reader_(controller_, *this) {
    const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    // Without this style Windows sends no WM_LBUTTONDBLCLK, only a second WM_LBUTTONDOWN.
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
    // Needs the window's handle, hence made here rather than in the initialiser list. OnMessage
    // answers kJobsPosted by running what has been queued.
    posted_.emplace(window_, kJobsPosted);
    reader_.Reload();
}

// The workers are cancelled here, and waited for as workers_ goes: what
// they post then is dropped with posted_, and frees what they made.
ShapePreview::~ShapePreview() {
    // DestroyWindow sends messages that still reach OnMessage, so the window goes here in the
    // body, while the members those handlers use exist.
    reader_.Cancel();
    canvas_.StopDrawing();
    ::DestroyWindow(window_);
}

// Turns a length meant for 96 DPI into this window's pixels, rounded to the nearest: 10 becomes 15
// at 144 DPI.
int ShapePreview::Scaled(int pixels) const {
    return ::MulDiv(pixels, static_cast<int>(::GetDpiForWindow(window_)), 96);
}

void ShapePreview::ShowBesideOwner() {
    // Placed beside the owner the first time only; later the window comes back where the user left
    // it.
    if (!placed_) {
        RECT owner{};
        ::GetWindowRect(owner_, &owner);
        ::SetWindowPos(window_, nullptr, owner.right + Scaled(preview::kWindowGap), owner.top,
                       Scaled(preview::kWindowWidth), Scaled(preview::kWindowHeight),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        placed_ = true;
    }
    reader_.Shown();
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
    // Must follow ShowWindow, since CaretMoved returns at once while the window is hidden.
    CaretMoved();
}

void ShapePreview::FitNextShape() {
    controller_.FitNextShape();
}

void ShapePreview::ShapesConverted(ase2heat::shape::LineShapes shapes, bool box_as_converted) {
    Apply(controller_.ShapesConverted(std::move(shapes), box_as_converted));
}

// Takes the arguments of ChooserChanged, so the chooser dialog's callback can pass them straight
// on.
void ShapePreview::ShowChooser(const ase2heat::ui::ShapeChooser& chooser,
                               std::optional<std::size_t> current) {
    Apply(controller_.ShowChooser(chooser, current));
}

void ShapePreview::EndChooser() {
    Apply(controller_.EndChooser());
}

void ShapePreview::BoxChanged() {
    reader_.BoxChanged(::IsWindowVisible(window_) != FALSE);
}

void ShapePreview::StartTimer(Timer timer) {
    // SetTimer with an id already running starts its wait afresh, so repeated calls for kPause put
    // the reload off until the calls stop. Both timers go on ticking until StopTimer.
    if (timer == Timer::kPause) {
        ::SetTimer(window_, kReloadTimer, ase2heat::ui::kReloadPauseMs, nullptr);
    } else {
        ::SetTimer(window_, kReadTimer, USER_TIMER_MINIMUM, nullptr);
    }
}

void ShapePreview::StopTimer(Timer timer) {
    ::KillTimer(window_, timer == Timer::kPause ? kReloadTimer : kReadTimer);
}

// The job runs off the window's thread; what it has to tell the window goes through PostBack.
void ShapePreview::RunOnWorker(std::function<void()> job) {
    workers_.Start(std::move(job));
}

void ShapePreview::PostBack(std::function<void()> job) {
    posted_->Post(std::move(job));
}

void ShapePreview::ShapeRead(const ase2heat::ui::PreviewController::Changes& changes) {
    Apply(changes);
    // The caret may stand in another part of what was just read, so the highlight is looked up
    // again.
    CaretMoved();
}

void ShapePreview::CaretMoved() {
    if (!::IsWindowVisible(window_)) {
        return;  // highlighted when shown
    }
    // Receives the lower end of the selection: with characters 5 to 9 selected it is 5. It counts
    // a line break as two characters, which is why controller_ was given kBreakSize.
    DWORD start = 0;
    ::SendMessageW(box_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    Apply(controller_.CaretAt(start));
}

RECT ShapePreview::PictureRect() const {
    RECT client{};
    ::GetClientRect(window_, &client);
    // A window lower than its status line gives an empty picture, not a negative height: 10 pixels
    // of client area less a line of 20 would be -10, and max makes it 0.
    client.bottom = std::max(client.top, client.bottom - Scaled(preview::kStatusHeight));
    return client;
}

void ShapePreview::Resized() {
    const RECT area = PictureRect();
    Apply(controller_.Resize(area.right - area.left, area.bottom - area.top, PixelRatio()));
}

// Only what changed is drawn again: the status line alone for a hover.
void ShapePreview::Apply(const ase2heat::ui::PreviewController::Changes& changes) {
    // Fetched before anything is invalidated, since PaintStatus draws from this copy.
    if (changes.status) {
        status_ = Latin1(controller_.status());
    }
    // Covers the status line too, so that needs no rectangle of its own in this case.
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
        reader_.Reload();
    }
    // EM_SETSEL does not scroll, so EM_SCROLLCARET follows to bring the selection into view.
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
    // The old bitmap is selected back before the DC is deleted, because a bitmap can be in only
    // one DC at a time and back_buffer_ serves the next paint as well.
    const HGDIOBJ old_bitmap = ::SelectObject(memory, back_buffer_.For(dc, width, height));
    const RECT picture = PictureRect();
    canvas_.Paint(dc, memory, client, picture, PixelRatio());
    PaintStatus(memory, {0, picture.bottom, width, height});
    ::BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old_bitmap);
    ::DeleteDC(memory);
}

void ShapePreview::PaintStatus(HDC dc, RECT area) const {
    ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    // Moved in only after the fill, so that the background reaches the window's edge. DT_NOPREFIX
    // below keeps an ampersand in the text from becoming an underline.
    area.left += Scaled(preview::kStatusPadding);
    // The box's font, which follows the window's DPI.
    const HGDIOBJ old_font =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(box_, WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::DrawTextW(dc, status_.c_str(), static_cast<int>(status_.size()), &area,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SelectObject(dc, old_font);
}

LRESULT CALLBACK ShapePreview::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* preview = static_cast<ShapePreview*>(
            reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        // CreateWindowExW has not returned yet, so window_ is set here for the messages sent
        // during creation.
        preview->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(preview));
    }
    auto* preview = reinterpret_cast<ShapePreview*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE has stored the pointer.
    if (preview == nullptr) {
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return preview->OnMessage(message, wparam, lparam);
}

LRESULT ShapePreview::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // In client coordinates, but for the wheel's, which are the screen's.
    const POINT at = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 0;
        // The caller brings its own DC, so there is no BeginPaint here.
        case WM_PRINTCLIENT:
            Paint(reinterpret_cast<HDC>(wparam));
            return 0;
        case WM_ERASEBKGND:
            return 1;  // painted whole in WM_PAINT
        case WM_SIZE:
            Resized();
            return 0;
        case WM_TIMER:
            OnTimer(wparam);
            return 0;
        case WM_MOUSEWHEEL:
            OnWheel(wparam, at);
            return 0;
        case WM_LBUTTONDOWN:
            OnPress(at);
            return 0;
        case WM_MOUSEMOVE:
            OnMove(at);
            return 0;
        case WM_MOUSELEAVE:
            Apply(controller_.Leave());
            return 0;
        case WM_LBUTTONUP:
            OnRelease(at);
            return 0;
        case WM_LBUTTONDBLCLK:
            Apply(controller_.DoubleClick());
            return 0;
        case WM_KEYDOWN:
            if (OnKey(wparam)) {
                return 0;
            }
            // Keys OnKey does not know still get their default handling.
            break;
        case WM_DPICHANGED:
            OnDpiChanged(*reinterpret_cast<const RECT*>(lparam));
            return 0;
        case kJobsPosted:
            posted_->RunAll();
            return 0;
        case WM_CLOSE:
            // Returning 0 keeps DefWindowProcW from destroying the window.
            OnClose();
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

void ShapePreview::OnPaint() {
    PAINTSTRUCT paint;
    // BeginPaint also marks the window as up to date; otherwise WM_PAINT would keep coming.
    HDC dc = ::BeginPaint(window_, &paint);
    Paint(dc);
    ::EndPaint(window_, &paint);
}

void ShapePreview::OnTimer(UINT_PTR timer) {
    if (timer == kReloadTimer) {
        reader_.Reload();
    } else if (timer == kReadTimer) {
        reader_.ReadSlice();
    }
}

// The notches of a flick already queued behind this one make one zoom,
// about where the pointer was at the last.
void ShapePreview::OnWheel(WPARAM wparam, POINT pointer) {
    // Divided as doubles to keep parts of a notch: deltas of 120 and 60 add up to 1.5.
    double notches = GET_WHEEL_DELTA_WPARAM(wparam) / double{WHEEL_DELTA};
    MSG next;
    // PM_REMOVE takes each message off the queue, so none is counted again. The pointer stays in
    // screen coordinates until the loop ends.
    while (::PeekMessageW(&next, window_, WM_MOUSEWHEEL, WM_MOUSEWHEEL, PM_REMOVE)) {
        notches += GET_WHEEL_DELTA_WPARAM(next.wParam) / double{WHEEL_DELTA};
        pointer = {GET_X_LPARAM(next.lParam), GET_Y_LPARAM(next.lParam)};
    }
    ::ScreenToClient(window_, &pointer);
    Apply(controller_.Wheel(notches, At(pointer)));
}

// With the capture, moves and the release arrive even when the pointer is dragged out of the
// window.
void ShapePreview::OnPress(POINT at) {
    ::SetFocus(window_);
    ::SetCapture(window_);
    Apply(controller_.Press(At(at)));
}

void ShapePreview::OnMove(POINT at) {
    // One request yields one WM_MOUSELEAVE at most, so it is renewed with every move.
    TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, window_, 0};
    ::TrackMouseEvent(&leave);
    Apply(controller_.Move(At(at)));
}

// A double click arrives as down, up, double click, up, so controller_ also gets a Release after
// DoubleClick with no Press between.
void ShapePreview::OnRelease(POINT at) {
    if (::GetCapture() == window_) {
        ::ReleaseCapture();
    }
    Apply(controller_.Release(At(at)));
}

// Returns false for a key not in the table, and OnMessage then passes it on.
bool ShapePreview::OnKey(WPARAM key) {
    using Key = ase2heat::ui::PreviewController::Key;
    static const std::pair<WPARAM, Key> kKeys[] = {{VK_ADD, Key::kZoomIn},
                                                   {VK_OEM_PLUS, Key::kZoomIn},
                                                   {VK_SUBTRACT, Key::kZoomOut},
                                                   {VK_OEM_MINUS, Key::kZoomOut},
                                                   {VK_LEFT, Key::kLeft},
                                                   {VK_RIGHT, Key::kRight},
                                                   {VK_UP, Key::kUp},
                                                   {VK_DOWN, Key::kDown},
                                                   {VK_HOME, Key::kHome}};
    for (const auto& [virtual_key, preview_key] : kKeys) {
        if (key == virtual_key) {
            Apply(controller_.Press(preview_key));
            return true;
        }
    }
    return false;
}

void ShapePreview::OnDpiChanged(const RECT& suggested) {
    ::SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    // WM_SIZE comes only if the size really changed, but a new DPI alters the status line's height
    // and the pixel ratio in any case.
    Resized();
}

// Closing only hides it; it goes with its owner. A hidden preview draws
// nothing.
void ShapePreview::OnClose() {
    canvas_.StopDrawing();
    ::ShowWindow(window_, SW_HIDE);
}
