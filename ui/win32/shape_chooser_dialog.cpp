#include "shape_chooser_dialog.hpp"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shape_chooser.hpp"
#include "system_code_page.hpp"
#include "wide_text.hpp"
#include "window_text.hpp"

namespace {

using ase2heat::native::Widen;
using ase2heat::ui::ShapeChooser;
using namespace shape_chooser_dialog;

// The design, in pixels at 96 dots per inch.
constexpr int kMargin = 8;
constexpr int kGap = 6;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr int kFieldHeight = 21;
constexpr int kLineHeight = 16;
constexpr int kWidth = 520;
constexpr int kHeight = 380;
constexpr int kLeastWidth = 4 * kButtonWidth + 3 * kGap + 2 * kMargin + 40;
constexpr int kLeastHeight = 200;
constexpr int kCheckBoxSize = 16;
constexpr int kColumnWidths[ShapeChooser::kColumnCount] = {170, 120, 50, 60, 55};

// The state images of the list's rows: 1 unchecked, 2 checked.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);

// The open dialog: the chooser it shows, and its window.
struct Dialog {
    ShapeChooser chooser;
    const ChooserChanged* changed = nullptr;
    HWND window = nullptr;
    HWND list = nullptr;
    UINT dpi = 96;
    // The dialog font remade for a DPI the dialog was moved to.
    HFONT moved_font = nullptr;

    int Scaled(int pixels) const { return ::MulDiv(pixels, static_cast<int>(dpi), 96); }
    HWND Item(int id) const { return ::GetDlgItem(window, id); }
};

// An in-memory dialog template: the dialog alone, captioned "Shapes", in
// the system's dialog font; its controls are made when it opens, at sizes
// for its screen's DPI. A template is a sequence of WORDs after the
// DLGTEMPLATE header, aligned on a DWORD.
class Template {
  public:
    Template() {
        DLGTEMPLATE header{};
        header.style = DS_SHELLFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                       WS_THICKFRAME | WS_CLIPCHILDREN;
        const auto* first = reinterpret_cast<const WORD*>(&header);
        words_.assign(first, first + sizeof header / sizeof(WORD));
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the standard dialog class
        Append(Widen(ase2heat::ui::kChooserTitle));
        words_.push_back(8);  // points
        Append(L"MS Shell Dlg");
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    void Append(const std::wstring& text) {
        words_.insert(words_.end(), text.begin(), text.end());
        words_.push_back(0);
    }
    // A vector's storage is aligned for any type, DWORD included.
    std::vector<WORD> words_;
};

HWND MakeControl(HWND dialog, const wchar_t* kind, const wchar_t* caption, DWORD style, int id,
                 DWORD extended_style = 0) {
    const HWND control = ::CreateWindowExW(
        extended_style, kind, caption, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
    ::SendMessageW(control, WM_SETFONT, ::SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
    return control;
}

// Two check boxes, as the system draws them, for the list's state images.
HIMAGELIST MakeCheckBoxes(HWND list, int size) {
    const HIMAGELIST images = ::ImageList_Create(size, size, ILC_COLOR32, 2, 0);
    HDC screen = ::GetDC(list);
    HDC dc = ::CreateCompatibleDC(screen);
    for (const UINT checked : {0u, static_cast<UINT>(DFCS_CHECKED)}) {
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, size, size);
        const HGDIOBJ old = ::SelectObject(dc, bitmap);
        RECT all = {0, 0, size, size};
        ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_WINDOW));
        RECT box = {1, 1, size - 1, size - 1};
        ::DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | checked);
        ::SelectObject(dc, old);
        ::ImageList_Add(images, bitmap, nullptr);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(dc);
    ::ReleaseDC(list, screen);
    return images;
}

// The line under the list, and what the preview is told of the choice:
// both follow every check, filter and current row.
void ShowChosenCount(const Dialog& d) {
    ::SetWindowTextW(d.Item(kChosenLine), Widen(d.chooser.ChosenLine()).c_str());
    if (d.changed != nullptr && *d.changed) {
        const auto focused = static_cast<int>(
            ::SendMessageW(d.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
        (*d.changed)(d.chooser, focused >= 0 ? std::optional<std::size_t>(focused) : std::nullopt);
    }
}

// The rows shown changed: the list asks for them again, from the first.
void ShowRows(const Dialog& d) {
    const auto count = static_cast<WPARAM>(d.chooser.VisibleCount());
    ::SendMessageW(d.list, LVM_SETITEMCOUNT, count, 0);
    if (count > 0) {
        LVITEMW state{};
        state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        state.state = LVIS_FOCUSED | LVIS_SELECTED;
        ::SendMessageW(d.list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        ::SendMessageW(d.list, LVM_ENSUREVISIBLE, 0, FALSE);
    }
    ::InvalidateRect(d.list, nullptr, FALSE);
    ShowChosenCount(d);
}

void Toggle(Dialog& d, int visible) {
    if (visible < 0 || static_cast<std::size_t>(visible) >= d.chooser.VisibleCount()) {
        return;
    }
    d.chooser.Toggle(static_cast<std::size_t>(visible));
    ::SendMessageW(d.list, LVM_REDRAWITEMS, visible, visible);
    ShowChosenCount(d);
}

// The filter as the field holds it, taken as the Qt window takes it.
void FilterChanged(Dialog& d) {
    const std::wstring typed = TextOf(d.Item(kFilter));
    d.chooser.SetTypedFilter({reinterpret_cast<const char16_t*>(typed.data()), typed.size()});
    ShowRows(d);
}

// A cell the list is about to draw: its text, as the chooser shows it, and
// on the first column the row's check box.
void GiveCell(const Dialog& d, LVITEMW& item) {
    if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= d.chooser.VisibleCount()) {
        return;
    }
    const auto visible = static_cast<std::size_t>(item.iItem);
    if ((item.mask & LVIF_TEXT) != 0 && item.cchTextMax > 0) {
        const std::u16string text =
            d.chooser.CellText(visible, static_cast<ShapeChooser::Column>(item.iSubItem));
        const std::size_t shown =
            std::min(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        std::copy_n(text.begin(), shown, item.pszText);
        item.pszText[shown] = L'\0';
    }
    if ((item.mask & LVIF_STATE) != 0) {
        item.state = (item.state & ~LVIS_STATEIMAGEMASK) |
                     (d.chooser.IsChecked(visible) ? kChecked : kUnchecked);
        item.stateMask |= LVIS_STATEIMAGEMASK;
    }
}

// The controls' places in the dialog's client area: the list takes what
// the field above and the line and buttons below leave.
void Layout(const Dialog& d) {
    RECT client{};
    ::GetClientRect(d.window, &client);
    const int margin = d.Scaled(kMargin);
    const int gap = d.Scaled(kGap);
    const int button_width = d.Scaled(kButtonWidth);
    const int button_height = d.Scaled(kButtonHeight);
    const int field_height = d.Scaled(kFieldHeight);
    const int line_height = d.Scaled(kLineHeight);
    const int label_width = d.Scaled(40);
    const int right = client.right - margin;
    const int buttons_top = client.bottom - margin - button_height;
    const int line_top = buttons_top - gap - line_height;
    const int list_top = margin + field_height + gap;
    const auto place = [](HWND control, int left, int top, int width, int height) {
        ::SetWindowPos(control, nullptr, left, top, std::max(width, 0), std::max(height, 0),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(d.Item(kFilterLabel), margin, margin + d.Scaled(3), label_width, line_height);
    place(d.Item(kFilter), margin + label_width, margin, right - margin - label_width,
          field_height);
    place(d.list, margin, list_top, right - margin, line_top - gap - list_top);
    place(d.Item(kChosenLine), margin, line_top, right - margin, line_height);
    place(d.Item(kSelectAll), margin, buttons_top, button_width, button_height);
    place(d.Item(kSelectNone), margin + button_width + gap, buttons_top, button_width,
          button_height);
    place(d.Item(IDOK), right - 2 * button_width - gap, buttons_top, button_width, button_height);
    place(d.Item(IDCANCEL), right - button_width, buttons_top, button_width, button_height);
    ::InvalidateRect(d.window, nullptr, TRUE);
}

// Select all and Select none never take Enter: a push button with the
// focus becomes the dialog's default, and Enter would click it instead of
// OK, as it does in the Qt window whatever button has the focus. They say
// they are buttons, not push buttons that may be the default; Space still
// clicks them.
LRESULT CALLBACK NeverDefaultProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR) {
    const LRESULT result = ::DefSubclassProc(button, message, wparam, lparam);
    if (message == WM_GETDLGCODE) {
        return result & ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
    }
    return result;
}

// Down in the filter goes on to the rows it leaves, as in the Qt window.
LRESULT CALLBACK FilterProc(HWND filter, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                            DWORD_PTR) {
    if (message == WM_KEYDOWN && wparam == VK_DOWN) {
        const HWND list = ::GetDlgItem(::GetParent(filter), kList);
        if (::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0) {
            ::SetFocus(list);
            return 0;
        }
    }
    return ::DefSubclassProc(filter, message, wparam, lparam);
}

// A character typed in the list goes on in the filter, as in the Qt
// window; Space stays the list's, to toggle its current row.
LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                          DWORD_PTR) {
    if (message == WM_CHAR && wparam > L' ') {
        const HWND filter = ::GetDlgItem(::GetParent(list), kFilter);
        ::SetFocus(filter);
        return ::SendMessageW(filter, WM_CHAR, wparam, lparam);
    }
    return ::DefSubclassProc(list, message, wparam, lparam);
}

void MakeControls(Dialog& d) {
    using namespace ase2heat::ui;
    const HWND dialog = d.window;
    MakeControl(dialog, L"STATIC", Widen(kChooserFilterLabel).c_str(), SS_LEFT, kFilterLabel);
    ::SetWindowSubclass(MakeControl(dialog, L"EDIT", L"", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL,
                                    kFilter, WS_EX_CLIENTEDGE),
                        FilterProc, 0, 0);
    d.list = MakeControl(
        dialog, WC_LISTVIEWW, L"",
        WS_TABSTOP | WS_GROUP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
        kList, WS_EX_CLIENTEDGE);
    ::SetWindowSubclass(d.list, ListProc, 0, 0);
    MakeControl(dialog, L"STATIC", L"", SS_LEFTNOWORDWRAP, kChosenLine);
    for (const HWND button : {MakeControl(dialog, L"BUTTON", Widen(kChooserSelectAll).c_str(),
                                          WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, kSelectAll),
                              MakeControl(dialog, L"BUTTON", Widen(kChooserSelectNone).c_str(),
                                          WS_TABSTOP | BS_PUSHBUTTON, kSelectNone)}) {
        ::SetWindowSubclass(button, NeverDefaultProc, 0, 0);
    }
    MakeControl(dialog, L"BUTTON", Widen(kChooserOk).c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK);
    MakeControl(dialog, L"BUTTON", Widen(kChooserCancel).c_str(), WS_TABSTOP | BS_PUSHBUTTON,
                IDCANCEL);

    ::SendMessageW(d.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                   LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int column = 0; column < ShapeChooser::kColumnCount; ++column) {
        const auto which = static_cast<ShapeChooser::Column>(column);
        std::wstring title = Widen(ShapeChooser::ColumnTitle(which));
        LVCOLUMNW header{};
        header.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        // Every column left-aligned, as in the Qt window: a vertex count
        // right-aligned beside the closed splines read as one number.
        header.fmt = LVCFMT_LEFT;
        header.cx = d.Scaled(kColumnWidths[column]);
        header.pszText = title.data();
        header.iSubItem = column;
        ::SendMessageW(d.list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&header));
    }
    // The check boxes are state images the list asks for with each row
    // (LVS_EX_CHECKBOXES keeps checks the list holds itself, which a
    // virtual list does not). A click or Space changes them here alone.
    // The list destroys its image lists with itself.
    ::SendMessageW(d.list, LVM_SETIMAGELIST, LVSIL_STATE,
                   reinterpret_cast<LPARAM>(MakeCheckBoxes(d.list, d.Scaled(kCheckBoxSize))));
    ::SendMessageW(d.list, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
}

// Moved to a screen of another DPI: the font, the places, the columns and
// the check boxes made again for it, in the place Windows suggests.
void DpiChanged(Dialog& d, UINT dpi, const RECT& suggested) {
    const UINT old_dpi = d.dpi;
    d.dpi = dpi == 0 ? 96 : dpi;
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(d.list, WM_GETFONT, 0, 0)), sizeof font,
                 &font);
    font.lfHeight = ::MulDiv(font.lfHeight, static_cast<int>(d.dpi), static_cast<int>(old_dpi));
    const HFONT made = ::CreateFontIndirectW(&font);
    for (HWND child = ::GetWindow(d.window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    }
    ::DeleteObject(d.moved_font);
    d.moved_font = made;
    for (int column = 0; column < ShapeChooser::kColumnCount; ++column) {
        ::SendMessageW(d.list, LVM_SETCOLUMNWIDTH, column, d.Scaled(kColumnWidths[column]));
    }
    const auto old_images = reinterpret_cast<HIMAGELIST>(
        ::SendMessageW(d.list, LVM_SETIMAGELIST, LVSIL_STATE,
                       reinterpret_cast<LPARAM>(MakeCheckBoxes(d.list, d.Scaled(kCheckBoxSize)))));
    ::ImageList_Destroy(old_images);
    ::SetWindowPos(d.window, nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    Layout(d);
}

// Centred on the owner, at the design's size for the dialog's DPI.
void Place(const Dialog& d) {
    const HWND owner = ::GetWindow(d.window, GW_OWNER);
    RECT around{};
    ::GetWindowRect(owner != nullptr ? owner : ::GetDesktopWindow(), &around);
    const int width = d.Scaled(kWidth);
    const int height = d.Scaled(kHeight);
    ::SetWindowPos(d.window, nullptr, (around.left + around.right - width) / 2,
                   std::max<LONG>((around.top + around.bottom - height) / 2, 0), width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

bool OnNotify(Dialog& d, const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != d.list) {
        return false;
    }
    switch (header.code) {
        case LVN_GETDISPINFOW:
            GiveCell(d, reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item);
            return true;
        case LVN_KEYDOWN:
            if (reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_SPACE) {
                Toggle(d, static_cast<int>(::SendMessageW(d.list, LVM_GETNEXTITEM,
                                                          static_cast<WPARAM>(-1), LVNI_FOCUSED)));
            }
            return true;
        case LVN_ITEMCHANGED: {
            // Another current row: the preview's picture follows it.
            const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
            if ((change.uChanged & LVIF_STATE) != 0 &&
                ((change.uNewState ^ change.uOldState) & LVIS_FOCUSED) != 0 &&
                (change.uNewState & LVIS_FOCUSED) != 0) {
                ShowChosenCount(d);
            }
            return true;
        }
        case LVN_ODFINDITEMW:
            // Typing in the list finds nothing; the filter is for that.
            result = -1;
            return true;
        case NM_CLICK: {
            const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
            LVHITTESTINFO hit{};
            hit.pt = click.ptAction;
            ::SendMessageW(d.list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if ((hit.flags & LVHT_ONITEMSTATEICON) != 0) {
                Toggle(d, hit.iItem);
            }
            return true;
        }
        default:
            return false;
    }
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* d = reinterpret_cast<Dialog*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, lparam);
        d->window = window;
        d->dpi = std::max<UINT>(::GetDpiForWindow(window), 96);
        MakeControls(*d);
        Place(*d);
        Layout(*d);
        ShowRows(*d);
        // Typing goes to the filter; Down goes on to the list.
        ::SetFocus(d->Item(kFilter));
        return FALSE;  // the focus is set
    }
    auto* d = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (d == nullptr) {
        return FALSE;
    }
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case kFilter:
                    if (HIWORD(wparam) == EN_CHANGE) {
                        FilterChanged(*d);
                    }
                    return TRUE;
                case kSelectAll:
                case kSelectNone:
                    if (LOWORD(wparam) == kSelectAll) {
                        d->chooser.SelectAll();
                    } else {
                        d->chooser.SelectNone();
                    }
                    ::InvalidateRect(d->list, nullptr, FALSE);
                    ShowChosenCount(*d);
                    return TRUE;
                case IDOK:
                case IDCANCEL:
                    ::EndDialog(window, LOWORD(wparam));
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (!OnNotify(*d, *reinterpret_cast<const NMHDR*>(lparam), result)) {
                return FALSE;
            }
            ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
            return TRUE;
        }
        case WM_SIZE:
            Layout(*d);
            return TRUE;
        case WM_DPICHANGED:
            DpiChanged(*d, HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            return TRUE;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = {d->Scaled(kLeastWidth), d->Scaled(kLeastHeight)};
            return TRUE;
        }
        default:
            return FALSE;
    }
}

}  // namespace

std::optional<std::vector<std::uint64_t>> ChooseShapes(
    HWND owner, ase2heat::ui::ShapeRows rows, const std::vector<std::string>* checked_names,
    const ChooserChanged& changed) {
    Dialog d{ShapeChooser(std::move(rows), checked_names, SystemCodePage()), &changed};
    const Template shapes;
    const INT_PTR answer = ::DialogBoxIndirectParamW(
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(owner, GWLP_HINSTANCE)), shapes.get(),
        owner, DialogProc, reinterpret_cast<LPARAM>(&d));
    ::DeleteObject(d.moved_font);
    if (answer == -1) {
        throw std::runtime_error("the Shapes dialog could not be opened");
    }
    if (answer != IDOK) {
        return std::nullopt;
    }
    return d.chooser.ChosenPlaces();
}
