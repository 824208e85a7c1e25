#include "tform1.hpp"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "application_title.hpp"
#include "box_paste.hpp"
#include "box_text.hpp"
#include "form_design.hpp"
#include "shape_chooser_dialog.hpp"
#include "wide_text.hpp"
#include "window_text.hpp"

// WM_DESTROY posts the quit message only for the form this points to; destroying another TForm1
// leaves the message loop running.
TForm1* Form1 = nullptr;

namespace {

using ase2heat::native::Narrow;
using ase2heat::native::Widen;

namespace design = ase2heat::ui::design;

constexpr wchar_t kClassName[] = L"TForm1";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr COLORREF kNavy = RGB(design::kCountRed, design::kCountGreen, design::kCountBlue);
constexpr COLORREF kNoticeColour =
    RGB(design::kNoticeRed, design::kNoticeGreen, design::kNoticeBlue);
// The box takes converted lines in pieces of this many characters.
constexpr std::size_t kPieceSize = std::size_t{16} << 20;

enum ControlId { kSpeedButton1 = 1, kSpeedButton2, kMemo1 };

// The box's context menu, and the window menu's own items (a system command
// must be a multiple of 16 below 0xF000).
enum BoxMenuItem { kUndo = 1, kCut, kCopy, kPaste, kDelete, kSelectAll, kShapePreview, kShapes };
constexpr UINT kShapePreviewCommand = 0x0010;
constexpr UINT kShapesCommand = 0x0020;

// A designed font at height pixels (the design's, scaled).
HFONT DesignFont(const design::Font& font, int height) {
    // A negative height asks for the character height, without the internal leading that a
    // positive cell height includes. The caller owns the font and must delete it.
    return ::CreateFontW(-height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                         static_cast<BYTE>(font.windows_charset), OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                         Widen(font.family).c_str());
}

std::wstring Caption(design::ControlId id) {
    return Widen(design::Of(id).caption);
}

// Controls start at zero size in the corner; ApplyDpi gives them their place and font. For a child
// window the menu argument carries the control's id, which comes back in WM_COMMAND; 0 is for
// controls whose commands are not told apart.
HWND Control(HWND parent, const wchar_t* kind, const wchar_t* caption, DWORD style, int id = 0,
             DWORD extended_style = 0) {
    return ::CreateWindowExW(
        extended_style, kind, caption, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
}

// Windows' wide characters are UTF-16 code units, as the box text's are.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
// Reinterprets without copying, so the pointer is good only as long as the caller's text is.
const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// The width a static control's text needs, trailing spaces (which show
// nothing) left out.
int TextWidth(HWND label) {
    std::wstring text = TextOf(label);
    // For a text that is empty or all spaces find_last_not_of gives npos, and npos + 1 wraps to 0,
    // so everything is erased and the width is 0. For "12  " the last digit is at 1 and the erase
    // starts at 2.
    text.erase(text.find_last_not_of(L' ') + 1);
    HDC dc = ::GetDC(label);
    // A fresh device context holds the system font, so the label's own font must be selected
    // before measuring, and the old one put back before the context is released.
    const HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    // In device pixels at the current DPI, not design pixels.
    return size.cx;
}

std::string ProgramFileName() {
    std::wstring path(32768, L'\0');
    // The returned length excludes the terminator, so the resize cuts the buffer to the path
    // itself. With no separator in it, npos + 1 is 0 below and the whole path is taken as the
    // name.
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return Narrow(path.substr(path.find_last_of(L"\\/") + 1));
}

}  // namespace

TForm1::TForm1(HINSTANCE instance)
    : SaveDialog1(FileDialog::Kind::kSave, Widen(design::kSaveFilter.description),
                  Widen(design::kSaveFilter.pattern)),
      OpenDialog1(FileDialog::Kind::kOpen, Widen(design::kOpenFilter.description),
                  Widen(design::kOpenFilter.pattern)) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    window_class.lpszClassName = kClassName;
    ::RegisterClassExW(&window_class);

    // The design's client size serves as a provisional outer size; ApplyDpi sets the real one once
    // the window's DPI is known. The last argument reaches WindowProc in WM_NCCREATE and ties the
    // window to this object.
    window_ = ::CreateWindowExW(0, kClassName, Widen(design::kTitle).c_str(), kStyle, design::kLeft,
                                design::kTop, design::kClientWidth, design::kClientHeight, nullptr,
                                nullptr, instance, this);
    if (window_ == nullptr) {
        // An exception here means the destructor does not run; no control or font has been made
        // yet.
        throw std::runtime_error("the window could not be created");
    }
    // The controls must exist before ApplyDpi, which sends each one its font and place.
    CreateControls();
    ApplyDpi(::GetDpiForWindow(window_));
    ::DragAcceptFiles(window_, TRUE);
    // With FALSE this returns the window's own copy of the system menu, so the added item shows on
    // this window only.
    HMENU system = ::GetSystemMenu(window_, FALSE);
    ::AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(system, MF_STRING, kShapePreviewCommand, L"Shape preview");
}

TForm1::~TForm1() {
    // The preview goes first, as it holds the handles of this window and of the box. With preview_
    // null, messages sent while the window is being destroyed skip it. The fonts go last because
    // the controls use them until they are destroyed.
    preview_.reset();
    ::DestroyWindow(window_);
    for (HFONT font : {window_font_, label1_font_, count_font_}) {
        ::DeleteObject(font);
    }
}

void TForm1::Show(int how) {
    ::ShowWindow(window_, how);
    ::SetFocus(Memo1);
}

void TForm1::CreateControls() {
    using Id = design::ControlId;
    Label1 = Control(window_, L"STATIC", Caption(Id::Label1).c_str(), SS_LEFT);
    // Hidden while it says nothing; a long text is cut at its end.
    Label4 = Control(window_, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS);
    ::ShowWindow(Label4, SW_HIDE);
    SpeedButton2 = Control(window_, L"BUTTON", Caption(Id::SpeedButton2).c_str(), BS_PUSHBUTTON,
                           kSpeedButton2);
    // Clipped by the controls it frames, so it never paints over them.
    GroupBox1 =
        Control(window_, L"BUTTON", Caption(Id::GroupBox1).c_str(), BS_GROUPBOX | WS_CLIPSIBLINGS);
    // Word wrap: no horizontal scrolling. The text has no length limit.
    Memo1 = Control(
        window_, L"EDIT", L"",
        WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL,
        kMemo1, WS_EX_CLIENTEDGE);
    ::SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);
    Label2 = Control(window_, L"STATIC", Caption(Id::Label2).c_str(), SS_LEFTNOWORDWRAP);
    Label3 = Control(window_, L"STATIC", Caption(Id::Label3).c_str(), SS_LEFTNOWORDWRAP);
    Label5 = Control(window_, L"STATIC", Caption(Id::Label5).c_str(),
                     SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS);
    SpeedButton1 = Control(window_, L"BUTTON", Caption(Id::SpeedButton1).c_str(), BS_PUSHBUTTON,
                           kSpeedButton1);
    // The group box is drawn behind the controls it frames.
    ::SetWindowPos(GroupBox1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    const auto form = reinterpret_cast<DWORD_PTR>(this);
    ::SetWindowSubclass(SpeedButton1, ButtonProc, 0, form);
    ::SetWindowSubclass(SpeedButton2, ButtonProc, 0, form);
    ::SetWindowSubclass(Memo1, MemoProc, 0, form);
}

int TForm1::Scaled(int pixels) const {
    // MulDiv rounds to the nearest pixel: 15 at 120 dpi is 18.75 and becomes 19. At 96 dpi sizes
    // are unchanged.
    return ::MulDiv(pixels, static_cast<int>(dpi_), 96);
}

// Works from the design's sizes each time and not from the current ones, so moving between
// monitors adds up no rounding errors.
void TForm1::ApplyDpi(UINT dpi) {
    // A DPI of 0 means the query failed. FitCountLabels divides by dpi_, so it must not stay 0.
    dpi_ = dpi == 0 ? 96 : dpi;
    for (HFONT font : {window_font_, label1_font_, count_font_}) {
        ::DeleteObject(font);
    }
    window_font_ = DesignFont(design::kWindowFont, Scaled(design::kWindowFont.pixel_height));
    label1_font_ = DesignFont(design::kTitleFont, Scaled(design::kTitleFont.pixel_height));
    count_font_ = DesignFont(design::kCountFont, Scaled(design::kCountFont.pixel_height));

    // The controls of the group sit on the window itself, at the group's
    // places (design::InWindow).
    for (const design::Control& control : design::kControls) {
        const HWND handle = Handle(control.id);
        // The font is matched by address: a design control must point at kTitleFont or kCountFont
        // itself, and a copy with equal values would get the window font.
        const HFONT font = control.font == &design::kTitleFont   ? label1_font_
                           : control.font == &design::kCountFont ? count_font_
                                                                 : window_font_;
        const design::Rect place = design::InWindow(control);
        ::SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ::SetWindowPos(handle, nullptr, Scaled(place.left), Scaled(place.top), Scaled(place.width),
                       Scaled(place.height), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Must follow the loop: it measures with the fonts just set, and replaces the designed widths
    // the loop gave Label2 and Label3.
    FitCountLabels();

    // The call grows this client rectangle outwards, so left and top turn negative and the outer
    // size is the difference of the edges. With 8-pixel side borders, a client width of 400
    // becomes -8 to 408, or 416.
    RECT frame = {0, 0, Scaled(design::kClientWidth), Scaled(design::kClientHeight)};
    ::AdjustWindowRectExForDpi(&frame, kStyle, FALSE, 0, dpi_);
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(window_, nullptr, TRUE);
}

HWND TForm1::Handle(design::ControlId id) const {
    switch (id) {
        case design::ControlId::Label1:
            return Label1;
        case design::ControlId::Label4:
            return Label4;
        case design::ControlId::SpeedButton2:
            return SpeedButton2;
        case design::ControlId::GroupBox1:
            return GroupBox1;
        case design::ControlId::Memo1:
            return Memo1;
        case design::ControlId::Label2:
            return Label2;
        case design::ControlId::Label3:
            return Label3;
        case design::ControlId::Label5:
            return Label5;
        case design::ControlId::SpeedButton1:
            return SpeedButton1;
    }
    return nullptr;
}

// The count is as wide as its text once it shows one.
void TForm1::FitCountLabels() {
    const design::CountLabels fitted =
        design::FitCountLabels(::MulDiv(TextWidth(Label2), 96, static_cast<int>(dpi_)));
    const design::Rect& group = design::Of(design::ControlId::GroupBox1).place;
    const design::Rect count = design::InWindow(design::Of(design::ControlId::Label3));
    ::SetWindowPos(Label2, nullptr, 0, 0, Scaled(fitted.caption_width),
                   Scaled(design::Of(design::ControlId::Label2).place.height),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int count_width = TextOf(Label3).find_first_not_of(L' ') == std::wstring::npos
                                ? Scaled(count.width)
                                : TextWidth(Label3);
    ::SetWindowPos(Label3, nullptr, Scaled(group.left + fitted.count_left), Scaled(count.top),
                   count_width, Scaled(count.height), SWP_NOZORDER | SWP_NOACTIVATE);
    const design::Rect note = design::CountNotePlace(
        fitted.count_left, ::MulDiv(count_width, 96, static_cast<int>(dpi_)));
    ::SetWindowPos(Label5, nullptr, Scaled(group.left + note.left), Scaled(group.top + note.top),
                   Scaled(note.width), Scaled(note.height), SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(window_, nullptr, TRUE);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* form = static_cast<TForm1*>(create->lpCreateParams);
        // Set here because CreateWindowExW has not returned yet, and handlers use window_.
        form->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages arrive before WM_NCCREATE, when no form is attached, and others before the box
    // exists; both get default handling. WM_NCCREATE itself ends up here too, and the default
    // answer lets creation go on.
    if (form == nullptr || form->Memo1 == nullptr) {
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return form->OnMessage(message, wparam, lparam);
}

LRESULT TForm1::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kSpeedButton2) {
                SpeedButton2Click();
                return 0;
            }
            if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == kSpeedButton1) {
                SpeedButton1Click();
                return 0;
            }
            if (HIWORD(wparam) == EN_CHANGE && LOWORD(wparam) == kMemo1 && preview_) {
                preview_->BoxChanged();
                return 0;
            }
            break;
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == kShapePreviewCommand) {
                ShowShapePreview();
                return 0;
            }
            if ((wparam & 0xFFF0) == kShapesCommand) {
                ShowShapeChooser();
                return 0;
            }
            break;
        case kFollowedExport:
            ase2heat::ui::TakeFollowedExport(*this);
            return 0;
        case WM_TIMER:
            if (wparam == kFillTimer) {
                ::KillTimer(window_, kFillTimer);
                ase2heat::ui::ContinueFill(*this);
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC: {
            // The count in navy; every static text on the window's colour.
            const auto dc = reinterpret_cast<HDC>(wparam);
            const auto label = reinterpret_cast<HWND>(lparam);
            ::SetTextColor(dc, label == Label3   ? kNavy
                               : label == Label4 ? kNoticeColour
                                                 : ::GetSysColor(COLOR_WINDOWTEXT));
            ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_SETFOCUS:
        case WM_ACTIVATE:
            // The box is the only control that takes the keyboard focus.
            if (message == WM_SETFOCUS || LOWORD(wparam) != WA_INACTIVE) {
                ::SetFocus(Memo1);
            }
            return 0;
        case WM_DROPFILES:
            Dropped(reinterpret_cast<HDROP>(wparam));
            return 0;
        case WM_DPICHANGED: {
            ApplyDpi(HIWORD(wparam));
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY:
            if (this == Form1) {
                ::PostQuitMessage(0);
            }
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

// Speed buttons are clicked with the mouse only and never keep the focus:
// a push button takes it while pressed, and gives it back to the box as
// soon as the press is over; keys never click them.
LRESULT CALLBACK TForm1::ButtonProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR, DWORD_PTR form) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            return 0;
        default:
            break;
    }
    const LRESULT result = ::DefSubclassProc(button, message, wparam, lparam);
    // The default handling runs first, because it ends the press and sends the click.
    // WM_CAPTURECHANGED covers a press that ends without a button-up here. The focus is moved only
    // if the button still has it, so it is not taken from a window that got it meanwhile.
    if ((message == WM_LBUTTONUP || message == WM_CAPTURECHANGED) && ::GetFocus() == button) {
        ::SetFocus(reinterpret_cast<TForm1*>(form)->Memo1);
    }
    return result;
}

// Tab never types into the box: it would move the focus, and the box is
// the only control that takes it. Its context menu is ours, a paste ends
// its lines as the Qt box does, and the shape preview follows its caret.
LRESULT CALLBACK TForm1::MemoProc(HWND memo, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR data) {
    auto* form = reinterpret_cast<TForm1*>(data);
    // The tab character and the Tab key share the code 9.
    if ((message == WM_CHAR || message == WM_KEYDOWN) && wparam == VK_TAB) {
        return 0;
    }
    // F5 and Ctrl+S are the window's keys; the box has the focus always.
    // Ctrl+S also types the character 19, which the box must not take.
    const bool control = ::GetKeyState(VK_CONTROL) < 0;
    if (message == WM_KEYDOWN && wparam == VK_F5) {
        form->ConvertAgain();
        return 0;
    }
    if (message == WM_KEYDOWN && wparam == 'S' && control) {
        form->Save();
        return 0;
    }
    if (message == WM_CHAR && wparam == 0x13) {
        return 0;
    }
    if (message == WM_CONTEXTMENU) {
        POINT at = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        if (lparam == -1) {  // from the keyboard: at the box's corner
            at = {0, 0};
            ::ClientToScreen(memo, &at);
        }
        form->ShowBoxMenu(at);
        return 0;
    }
    // Read-only while a new export fills it: the paste above, and undo,
    // would change it all the same.
    const bool read_only = (::GetWindowLongPtrW(memo, GWL_STYLE) & ES_READONLY) != 0;
    if (read_only && (message == WM_PASTE || message == WM_UNDO || message == EM_UNDO ||
                      message == WM_CUT || message == WM_CLEAR)) {
        return 0;
    }
    if (message == WM_PASTE && PasteAsBoxLines(memo)) {
        return 0;
    }
    const LRESULT result = ::DefSubclassProc(memo, message, wparam, lparam);
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_LBUTTONUP:
        case EM_SETSEL:
            if (form->preview_) {
                form->preview_->CaretMoved();
            }
            break;
        case WM_SETTEXT:
            // A multiline edit control sends no EN_CHANGE for a text set
            // whole.
            if (form->preview_) {
                form->preview_->BoxChanged();
            }
            break;
        default:
            break;
    }
    return result;
}

void TForm1::ShowShapePreview() {
    if (!preview_) {
        preview_ = std::make_unique<ShapePreview>(window_, Memo1);
        // The edit control may tell of its changes only once it is drawn
        // again: the box is taken to hold the conversion's lines while it
        // is as long as they were.
        if (shapes_for_preview_ && ::GetWindowTextLengthW(Memo1) == shapes_length_) {
            preview_->ShapesConverted(std::move(*shapes_for_preview_), true);
        }
        shapes_for_preview_.reset();
    }
    preview_->ShowBesideOwner();
}

void TForm1::ShowBoxMenu(POINT at) {
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    const UINT selected = start != end ? MF_ENABLED : MF_GRAYED;
    // A box being filled (read-only) offers no edit.
    const bool editable = (::GetWindowLongPtrW(Memo1, GWL_STYLE) & ES_READONLY) == 0;
    const UINT changes_selected = editable ? selected : MF_GRAYED;
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu,
                  editable && ::SendMessageW(Memo1, EM_CANUNDO, 0, 0) ? MF_ENABLED : MF_GRAYED,
                  kUndo, L"&Undo");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, changes_selected, kCut, L"Cu&t");
    ::AppendMenuW(menu, selected, kCopy, L"&Copy");
    ::AppendMenuW(menu,
                  editable && ::IsClipboardFormatAvailable(CF_UNICODETEXT) ? MF_ENABLED : MF_GRAYED,
                  kPaste, L"&Paste");
    ::AppendMenuW(menu, changes_selected, kDelete, L"&Delete");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_ENABLED, kSelectAll, L"Select &All");
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_ENABLED, kShapePreview, L"Shape preview");
    if (converted_.HasShapes()) {
        ::AppendMenuW(menu, MF_ENABLED, kShapes, Widen(ase2heat::ui::kChooserMenuItem).c_str());
    }
    const auto chosen = static_cast<BoxMenuItem>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_, nullptr));
    ::DestroyMenu(menu);
    switch (chosen) {
        case kUndo:
            ::SendMessageW(Memo1, EM_UNDO, 0, 0);
            break;
        case kCut:
            ::SendMessageW(Memo1, WM_CUT, 0, 0);
            break;
        case kCopy:
            ::SendMessageW(Memo1, WM_COPY, 0, 0);
            break;
        case kPaste:
            ::SendMessageW(Memo1, WM_PASTE, 0, 0);
            break;
        case kDelete:
            ::SendMessageW(Memo1, WM_CLEAR, 0, 0);
            break;
        case kSelectAll:
            ::SendMessageW(Memo1, EM_SETSEL, 0, -1);
            break;
        case kShapePreview:
            ShowShapePreview();
            break;
        case kShapes:
            ShowShapeChooser();
            break;
    }
}

void TForm1::OfferShapes() {
    HMENU system = ::GetSystemMenu(window_, FALSE);
    const bool offered = ::GetMenuState(system, kShapesCommand, MF_BYCOMMAND) != 0xFFFFFFFF;
    if (converted_.HasShapes() && !offered) {
        // After the preview's item, the menu's last.
        ::AppendMenuW(system, MF_STRING, kShapesCommand,
                      Widen(ase2heat::ui::kChooserMenuItem).c_str());
    } else if (!converted_.HasShapes() && offered) {
        ::DeleteMenu(system, kShapesCommand, MF_BYCOMMAND);
    }
}

// The chosen shapes are converted as Browse converts a file: the same
// error box, the box and count as a conversion leaves them
// (ConvertChosenIntoBox, which tells ConversionFailed when it fails).
void TForm1::ShowShapeChooser() {
    if (!converted_.HasShapes()) {
        return;
    }
    // As listed when the chooser opens: a new export may fill the box while
    // it is open, and its shapes are then still being read.
    const ase2heat::ui::ShapeRows listed = converted_.rows();
    const std::string path = converted_.path();
    ase2heat::ui::RunCommand(*this, [&](ase2heat::ui::CommandWindow& window) {
        // The open preview shows what OK takes while the chooser is open.
        const std::optional<std::vector<std::uint64_t>> places = ChooseShapes(
            window_, listed, loop_.ChoiceFor(path),
            [this](const ase2heat::ui::ShapeChooser& chooser, std::optional<std::size_t> current) {
                if (preview_) {
                    preview_->ShowChooser(chooser, current);
                }
            });
        if (preview_) {
            preview_->EndChooser();
        }
        if (!places) {
            return;
        }
        ase2heat::ui::ConvertChosenIntoBox(window, path, *places, *listed);
    });
}

// Runs inside the button's own button-up handling, while the button still has the focus, so the
// focus moves to the box before the command starts.
void TForm1::SpeedButton2Click() {
    ::SetFocus(Memo1);
    ase2heat::ui::RunCommand(*this, ase2heat::ui::Browse);
}

void TForm1::FileConverted(const std::string& path, std::vector<ase2heat::ShapeRow> rows) {
    converted_.RowsRead(converted_.Converted(path), std::move(rows));
    OfferShapes();
}

void TForm1::ShapesConverted(ase2heat::shape::LineShapes shapes) {
    if (preview_) {
        preview_->ShapesConverted(std::move(shapes));
        return;
    }
    shapes_for_preview_ = std::move(shapes);
    shapes_length_ = ::GetWindowTextLengthW(Memo1);
}

// A file that fails to convert leaves no shapes to choose from.
void TForm1::ConversionFailed() {
    converted_.Forget();
    OfferShapes();
}

void TForm1::SpeedButton1Click() {
    ::SetFocus(Memo1);
    ase2heat::ui::RunCommand(*this, ase2heat::ui::SaveAs);
}

void TForm1::ConvertAgain() {
    ase2heat::ui::RunCommand(*this, ase2heat::ui::ConvertAgain);
}

void TForm1::Save() {
    ase2heat::ui::RunCommand(*this, ase2heat::ui::Save);
}

void TForm1::OpenFromCommandLine(const std::vector<std::string>& arguments) {
    ase2heat::ui::OpenFromCommandLine(*this, arguments);
}

// One file dropped on the window converts it as Browse would; a drop of
// several files is refused.
void TForm1::Dropped(HDROP drop) {
    // The names are copied out in full because the drop handle is released before DropFiles runs.
    std::vector<std::string> paths;
    const UINT files = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < files; ++i) {
        // The first call gives the length without the terminator, hence the 1 added for it; the
        // second returns the characters copied, and the resize drops the terminator. A path of 8
        // characters gets a buffer of 9 and is cut back to 8.
        std::wstring name(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(::DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        paths.push_back(Narrow(name));
    }
    ::DragFinish(drop);
    ase2heat::ui::DropFiles(*this, paths);
}

std::optional<std::string> TForm1::ChooseInputFile() {
    return OpenDialog1.Choose(window_);
}

std::optional<std::string> TForm1::ChooseOutputFile() {
    return SaveDialog1.Choose(window_);
}

void TForm1::ClearBox(ase2heat::ui::BoxFill fill) {
    if (preview_ && fill == ase2heat::ui::BoxFill::kNewFile) {
        preview_->FitNextShape();  // another file's shape
    }
    ::SetWindowTextW(Memo1, L"");
}

void TForm1::BeginAppending(ase2heat::ui::Appending appending) {
    appending_ = appending;
    if (appending == ase2heat::ui::Appending::kInPieces) {
        ::SendMessageW(Memo1, EM_SETREADONLY, TRUE, 0);
        return;
    }
    cursor_before_ = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    ::SendMessageW(Memo1, WM_SETREDRAW, FALSE, 0);
}

// Lines gather in pending_, so the box is changed once per large piece and not once per line. The
// edit control breaks lines only at a carriage return and line feed.
void TForm1::AppendLine(std::string_view line) {
    ase2heat::ui::AppendBoxText(line, pending_);
    pending_ += u"\r\n";
    // Checked after a whole line is in, so a line is never split between pieces and a piece may
    // run past 16,777,216 code units by part of a line.
    if (pending_.size() >= kPieceSize) {
        FlushPending();
    }
}

void TForm1::FlushPending() {
    // An empty selection at the end turns the replacement into an insertion there. The FALSE below
    // keeps the piece out of the undo buffer, and the text passed must be zero-terminated.
    const int end = ::GetWindowTextLengthW(Memo1);
    ::SendMessageW(Memo1, EM_SETSEL, end, end);
    ::SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Wide(pending_.c_str())));
    // Clearing keeps the string's capacity for the next piece; FinishAppending asks for it to be
    // given back.
    pending_.clear();
}

void TForm1::ShowAppended() {
    // The lines go in at the end, which moves the caret there and scrolls
    // to it: the user's caret, selection and view are put back.
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    const LRESULT first = ::SendMessageW(Memo1, EM_GETFIRSTVISIBLELINE, 0, 0);
    ::SendMessageW(Memo1, WM_SETREDRAW, FALSE, 0);
    FlushPending();
    ::SendMessageW(Memo1, EM_SETSEL, start, end);
    ::SendMessageW(Memo1, EM_LINESCROLL, 0,
                   first - ::SendMessageW(Memo1, EM_GETFIRSTVISIBLELINE, 0, 0));
    ::SendMessageW(Memo1, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(Memo1, nullptr, TRUE);
}

void TForm1::ContinueLater(std::chrono::milliseconds pause) {
    ::SetTimer(window_, kFillTimer,
               std::max<UINT>(USER_TIMER_MINIMUM, static_cast<UINT>(pause.count())), nullptr);
}

void TForm1::FinishAppending() {
    if (appending_ == ase2heat::ui::Appending::kInPieces) {
        ShowAppended();
        ::SendMessageW(Memo1, EM_SETREADONLY, FALSE, 0);
    } else {
        FlushPending();
        ::SendMessageW(Memo1, EM_SETSEL, 0, 0);
    }
    pending_.shrink_to_fit();
    ::SendMessageW(Memo1, EM_SETMODIFY, FALSE, 0);
    if (appending_ == ase2heat::ui::Appending::kAtOnce) {
        ::SendMessageW(Memo1, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(Memo1, nullptr, TRUE);
        ::SetCursor(cursor_before_);
    }
}

std::string TForm1::BoxBytes() {
    // A copy of the whole text; the view passed below borrows its storage and is used only during
    // that call.
    const std::wstring text = TextOf(Memo1);
    std::string bytes;
    ase2heat::ui::AppendBoxBytes({reinterpret_cast<const char16_t*>(text.data()), text.size()},
                                 bytes);
    return bytes;
}

bool TForm1::BoxEdited() {
    return ::SendMessageW(Memo1, EM_GETMODIFY, 0, 0) != 0;
}

void TForm1::ShowNotice(const std::string& text) {
    // Bytes as the box shows them: each stands for the character of its
    // Latin-1 code.
    std::u16string shown;
    ase2heat::ui::AppendBoxText(text, shown);
    ::SetWindowTextW(Label4, Wide(shown.c_str()));
    ::ShowWindow(Label4, text.empty() ? SW_HIDE : SW_SHOWNA);
}

void TForm1::ShowCount(std::uint64_t count) {
    ::SetWindowTextW(Label3, std::to_wstring(count).c_str());
    // Must follow the new text, which it measures; a count that gained digits would otherwise be
    // cut off at the old width.
    FitCountLabels();
}

void TForm1::ShowCountNote(const std::string& note) {
    ::SetWindowTextW(Label5, Widen(note).c_str());
}

void TForm1::ShowErrorReport(const std::string& text) {
    ::MessageBoxW(window_, Widen(text).c_str(),
                  Widen(ase2heat::ui::ApplicationTitle(ProgramFileName())).c_str(),
                  MB_OK | MB_ICONERROR);
}
