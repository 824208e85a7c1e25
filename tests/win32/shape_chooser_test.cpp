// The Shapes... chooser of the Win32 window, driven as a user drives it:
// the item found in the window menu and the box's context menu, the real
// dialog's list read, its filter typed into, its keys pressed and its
// buttons clicked, and the box read after it.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialog_driver.hpp"
#include "preview_design.hpp"
#include "scene_lines.hpp"
#include "shape_chooser_dialog.hpp"
#include "test_files.hpp"
#include "tform1.hpp"
#include "wide_text.hpp"

namespace {

using ase2heat::native::Narrow;
using ase2heat::testing::kBeside;
using ase2heat::testing::kMiddle;
using ase2heat::testing::kOuterEnd;
using ase2heat::testing::kOuterStart;
using ase2heat::testing::ReadFileBytes;
using ase2heat::testing::WriteFileBytes;
using namespace ase2heat::testing::win32;

// The window menu's item captioned caption, 0 when there is none.
UINT WindowMenuItem(HWND window, const std::wstring& caption) {
    HMENU system = ::GetSystemMenu(window, FALSE);
    for (int i = 0; i < ::GetMenuItemCount(system); ++i) {
        wchar_t text[64] = {};
        ::GetMenuStringW(system, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        if (caption == text) {
            return ::GetMenuItemID(system, i);
        }
    }
    return 0;
}

std::vector<std::wstring> WindowMenuItems(HWND window) {
    HMENU system = ::GetSystemMenu(window, FALSE);
    std::vector<std::wstring> items;
    for (int i = 0; i < ::GetMenuItemCount(system); ++i) {
        wchar_t text[64] = {};
        ::GetMenuStringW(system, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        items.emplace_back(text);
    }
    return items;
}

// The box's context menu, opened as a right click opens it: its items
// read, then either closed with Esc or its last item chosen with the keys.
enum class MenuEnd { kClose, kChooseLast };
std::vector<std::wstring> menu_items;
MenuEnd menu_end;

std::vector<std::wstring> OpenBoxMenu(TForm1& form, MenuEnd end) {
    menu_items.clear();
    menu_end = end;
    const UINT_PTR menu_timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND popup = ::FindWindowW(L"#32768", nullptr);
        if (popup == nullptr || !::IsWindowVisible(popup) || !menu_items.empty()) {
            return;
        }
        const auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU, 0, 0));
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            menu_items.emplace_back(text);
        }
        if (menu_end == MenuEnd::kChooseLast) {
            ::PostMessageW(popup, WM_KEYDOWN, VK_UP, 0);
            ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
        } else {
            ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
        }
    });
    RECT box{};
    ::GetWindowRect(form.Memo1, &box);
    ::SendMessageW(form.Memo1, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form.Memo1),
                   MAKELPARAM(box.left + 20, box.top + 20));
    ::KillTimer(nullptr, menu_timer);
    return menu_items;
}

// How much of each shape's colour the preview's picture shows: the pixels
// of each colour as it is, and of its faint tint (GDI draws without
// smoothing, so each pixel is one or the other, or white).
struct Inks {
    std::array<int, ase2heat::shape::style::kShapeColours.size()> strong{};
    std::array<int, ase2heat::shape::style::kShapeColours.size()> faint{};
};

Inks PreviewInks() {
    namespace style = ase2heat::shape::style;
    Pump(300);  // the picture is drawn
    HWND preview = ::FindWindowW(L"ShapePreview", nullptr);
    EXPECT_NE(preview, nullptr);
    RECT client{};
    ::GetClientRect(preview, &client);
    HDC screen = ::GetDC(preview);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    ::ReleaseDC(preview, screen);
    const HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::SendMessageW(preview, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    ::SelectObject(dc, old);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = client.right;
    header.biHeight = -client.bottom;
    header.biPlanes = 1;
    header.biBitCount = 32;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(client.right) * client.bottom);
    ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(client.bottom), pixels.data(),
                reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    const auto bgr = [](const style::Colour& c) {
        return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
    };
    Inks inks;
    for (const std::uint32_t pixel : pixels) {
        for (std::size_t c = 0; c < style::kShapeColours.size(); ++c) {
            const style::Colour colour = style::kShapeColours[c];
            inks.strong[c] += (pixel & 0xFFFFFF) == bgr(colour) ? 1 : 0;
            inks.faint[c] +=
                (pixel & 0xFFFFFF) == bgr(style::LookedColour(colour, style::ShapeLook::kFaint))
                    ? 1
                    : 0;
        }
    }
    return inks;
}

std::vector<bool> Strong(const Inks& inks) {
    return {inks.strong[0] > 0, inks.strong[1] > 0, inks.strong[2] > 0};
}

bool Holds(const std::vector<std::wstring>& items, const std::wstring& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The open chooser, read and used through its controls.
class Chooser {
  public:
    explicit Chooser(HWND dialog) : dialog_(dialog) {}

    HWND Item(int id) const { return ::GetDlgItem(dialog_, id); }
    HWND List() const { return Item(shape_chooser_dialog::kList); }
    std::wstring Text(int id) const { return TextOf(Item(id)); }

    int RowCount() const {
        return static_cast<int>(::SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
    }
    std::wstring Cell(int row, int column) const {
        wchar_t text[256] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 256;
        ::SendMessageW(List(), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return text;
    }
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (int row = 0; row < RowCount(); ++row) {
            names.push_back(Cell(row, 0));
        }
        return names;
    }
    // Each row's check box as the list draws it: state image 2 is checked.
    std::vector<bool> Checks() const {
        std::vector<bool> checks;
        for (int row = 0; row < RowCount(); ++row) {
            const auto state = static_cast<UINT>(
                ::SendMessageW(List(), LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK));
            EXPECT_TRUE(state == INDEXTOSTATEIMAGEMASK(1) || state == INDEXTOSTATEIMAGEMASK(2))
                << state;
            checks.push_back(state == INDEXTOSTATEIMAGEMASK(2));
        }
        return checks;
    }
    std::string ChosenLine() const { return Narrow(Text(shape_chooser_dialog::kChosenLine)); }

    // Typed a character at a time, Backspace for '\b'.
    void Type(const std::wstring& keys) const {
        HWND filter = Item(shape_chooser_dialog::kFilter);
        for (const wchar_t key : keys) {
            ::SendMessageW(filter, WM_CHAR, key, 0);
        }
    }
    void ClearFilter() const {
        Type(std::wstring(
            static_cast<std::size_t>(::GetWindowTextLengthW(Item(shape_chooser_dialog::kFilter))),
            L'\b'));
    }
    void Focus(int row) const {
        LVITEMW state{};
        state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
        state.state = LVIS_FOCUSED | LVIS_SELECTED;
        ::SendMessageW(List(), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    }
    // Space in the list, on its current row.
    void Space() const {
        ::SendMessageW(List(), WM_KEYDOWN, VK_SPACE, 0);
        ::SendMessageW(List(), WM_CHAR, L' ', 0);
        ::SendMessageW(List(), WM_KEYUP, VK_SPACE, 0);
    }
    void Click(int id) const { ::SendMessageW(Item(id), BM_CLICK, 0, 0); }
    // A left click on the row's check box, found as the list finds it.
    void ClickCheckBox(int row) const {
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        ::SendMessageW(List(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
        LVHITTESTINFO hit{};
        hit.pt.y = (bounds.top + bounds.bottom) / 2;
        for (hit.pt.x = bounds.left; hit.pt.x < bounds.left + 40; ++hit.pt.x) {
            ::SendMessageW(List(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            if ((hit.flags & LVHT_ONITEMSTATEICON) != 0 && hit.iItem == row) {
                break;
            }
        }
        ASSERT_TRUE((hit.flags & LVHT_ONITEMSTATEICON) != 0) << "no check box on row " << row;
        const LPARAM at = MAKELPARAM(hit.pt.x, hit.pt.y);
        // Posted first: the list may wait for the button to come up.
        ::PostMessageW(List(), WM_LBUTTONUP, 0, at);
        ::SendMessageW(List(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        Pump(100);
    }
    // A key the dialog's own loop takes, as one pressed in the list (or in
    // the control id).
    void Key(WPARAM key, int id = shape_chooser_dialog::kList) const {
        ::PostMessageW(Item(id), WM_KEYDOWN, key, 0);
    }

  private:
    HWND dialog_;
};

class Win32ShapeChooserTest : public ::testing::Test {
  protected:
    Win32ShapeChooserTest() : form_(::GetModuleHandleW(nullptr)) {
        form_.Show(SW_SHOWNOACTIVATE);
        WriteFileBytes(scene_, ReadFileBytes(ase2heat::testing::ExamplePath("scene.ase")));
    }

    void TearDown() override {
        EXPECT_TRUE(ForgetExpectedDialogs()) << "an expected dialog never opened";
    }

    void Browse(const std::string& name) {
        ChooseInDialog(name);
        ::SendMessageW(form_.SpeedButton2, BM_CLICK, 0, 0);
    }

    // The file's shapes are read on a worker: Shapes... is offered once
    // they are in, within 20 s.
    UINT ShapesItemOnceOffered() {
        for (int waited = 0; waited < 20000; waited += 20) {
            if (const UINT item = WindowMenuItem(form_.Handle(), L"Shapes...")) {
                return item;
            }
            Pump(20);
        }
        return 0;
    }

    // Opens the chooser from the window menu and does what use says there,
    // inside the dialog's own loop; use ends it with OK or Cancel.
    void UseChooser(std::function<void(const Chooser&)> use) {
        const UINT item = ShapesItemOnceOffered();
        ASSERT_NE(item, 0u) << "Shapes... was never offered";
        bool used = false;
        WhenDialog(DialogKind::kShapes, [&use, &used](HWND dialog) {
            used = true;
            use(Chooser(dialog));
        });
        ::SendMessageW(form_.Handle(), WM_SYSCOMMAND, item, 0);
        EXPECT_TRUE(used);
    }

    std::string BoxText() { return Narrow(TextOf(form_.Memo1)); }
    std::string Count() { return Narrow(TextOf(form_.Label3)); }

    ase2heat::testing::TempDir dir_;
    const std::string scene_ = dir_ / "scene.ase";
    TForm1 form_;
};

// scene.ase, converted whole and shape by shape.
using ase2heat::testing::kInnerWall;
using ase2heat::testing::kPitLane;
using ase2heat::testing::kRacingLine;
const std::string kScene = kRacingLine + kInnerWall + kPitLane;

const std::vector<std::wstring> kSceneNames = {L"Racing line", L"InnerWall", L"Pit lane"};

// The window with scene.ase browsed, its three shapes converted whole.
class Win32SceneChooserTest : public Win32ShapeChooserTest {
  protected:
    void SetUp() override { Browse(scene_); }
};

// Offered, in both menus, only while the file last converted has shapes:
// not before a Browse, not after a file without any, nor after a Browse
// that failed.
TEST_F(Win32ShapeChooserTest, OfferedOnlyForAFileWithShapes) {
    EXPECT_FALSE(Holds(WindowMenuItems(form_.Handle()), L"Shapes..."));
    EXPECT_FALSE(Holds(OpenBoxMenu(form_, MenuEnd::kClose), L"Shapes..."));

    WriteFileBytes(dir_ / "lines.ase", "*SHAPE_VERTEX_KNOT\t0\t1.5\t2.5\t0.0\r\n");
    Browse(dir_ / "lines.ase");
    EXPECT_EQ(BoxText(), "vert(1.5,2.5,0)\r\n");
    Pump(500);
    EXPECT_FALSE(Holds(WindowMenuItems(form_.Handle()), L"Shapes..."));
    EXPECT_FALSE(Holds(OpenBoxMenu(form_, MenuEnd::kClose), L"Shapes..."));

    Browse(scene_);
    ASSERT_NE(ShapesItemOnceOffered(), 0u);
    // Beside the preview's item in the window menu; last in the box's menu.
    const std::vector<std::wstring> system = WindowMenuItems(form_.Handle());
    ASSERT_GE(system.size(), 2u);
    EXPECT_EQ(system[system.size() - 2], L"Shape preview");
    EXPECT_EQ(system.back(), L"Shapes...");
    const std::vector<std::wstring> box = OpenBoxMenu(form_, MenuEnd::kClose);
    ASSERT_GE(box.size(), 2u);
    EXPECT_EQ(box[box.size() - 2], L"Shape preview");
    EXPECT_EQ(box.back(), L"Shapes...");

    ChooseInDialog(dir_ / "missing.ase");
    WhenDialog(DialogKind::kMessage, [](HWND message) { Press(message, IDOK); });
    ::SendMessageW(form_.SpeedButton2, BM_CLICK, 0, 0);
    Pump(500);
    EXPECT_FALSE(Holds(WindowMenuItems(form_.Handle()), L"Shapes..."));
    EXPECT_FALSE(Holds(OpenBoxMenu(form_, MenuEnd::kClose), L"Shapes..."));

    // A drop converts as Browse does, and offers the shapes too.
    Browse(dir_ / "lines.ase");
    SendDrop(form_.Handle(), {scene_});
    EXPECT_EQ(BoxText(), kScene);
    EXPECT_NE(ShapesItemOnceOffered(), 0u);
}

// One row a shape, its five columns as the listing gives them, all checked;
// the dialog's captions.
TEST_F(Win32SceneChooserTest, ListsTheShapesAllChecked) {
    UseChooser([](const Chooser& chooser) {
        HWND header = reinterpret_cast<HWND>(::SendMessageW(chooser.List(), LVM_GETHEADER, 0, 0));
        std::vector<std::wstring> titles;
        for (int column = 0; column < Header_GetItemCount(header); ++column) {
            wchar_t text[64] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = 64;
            Header_GetItem(header, column, &item);
            titles.emplace_back(text);
        }
        EXPECT_EQ(titles, (std::vector<std::wstring>{L"Name", L"Groups", L"Splines", L"Vertices",
                                                     L"Closed"}));
        const std::vector<std::vector<std::wstring>> rows = {
            {L"Racing line", L"", L"1", L"4", L"no"},
            {L"InnerWall", L"/Walls", L"1", L"4", L"yes"},
            {L"Pit lane", L"", L"1", L"3", L"no"},
        };
        ASSERT_EQ(chooser.RowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 5; ++column) {
                EXPECT_EQ(chooser.Cell(row, column), rows[row][column]) << row << "," << column;
            }
        }
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{true, true, true}));
        EXPECT_EQ(chooser.ChosenLine(), "3 of 3 shapes chosen");
        EXPECT_EQ(chooser.Text(shape_chooser_dialog::kFilterLabel), L"Filter:");
        EXPECT_EQ(chooser.Text(shape_chooser_dialog::kSelectAll), L"Select all");
        EXPECT_EQ(chooser.Text(shape_chooser_dialog::kSelectNone), L"Select none");
        EXPECT_EQ(chooser.Text(IDOK), L"OK");
        EXPECT_EQ(chooser.Text(IDCANCEL), L"Cancel");
        chooser.Key(VK_ESCAPE);
    });
}

// The filter narrows the rows as it is typed, checks kept; Space toggles
// the current row; Select none and Select all work on the rows shown; Enter
// converts exactly the checked shapes into the box, with their count.
TEST_F(Win32SceneChooserTest, FilterSpaceSelectAndEnter) {
    EXPECT_EQ(BoxText(), kScene);
    UseChooser([](const Chooser& chooser) {
        chooser.Type(L"WALL");
        EXPECT_EQ(chooser.Names(), (std::vector<std::wstring>{L"InnerWall"}));
        chooser.Type(L"\b\b\b\b");
        chooser.Type(L"l");  // in each name
        EXPECT_EQ(chooser.Names(), kSceneNames);
        chooser.Type(L"\bin");
        EXPECT_EQ(chooser.Names(), (std::vector<std::wstring>{L"Racing line", L"InnerWall"}));
        chooser.Type(L"e");
        EXPECT_EQ(chooser.Names(), (std::vector<std::wstring>{L"Racing line"}));

        // Select none unchecks only the rows shown.
        chooser.Click(shape_chooser_dialog::kSelectNone);
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{false}));
        EXPECT_EQ(chooser.ChosenLine(), "0 of 1 shape chosen, 2 hidden by the filter");
        chooser.ClearFilter();
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{false, true, true}));

        // Space on the last row, then on the first; twice more on it.
        chooser.Focus(2);
        chooser.Space();
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{false, true, false}));
        EXPECT_EQ(chooser.ChosenLine(), "1 of 3 shapes chosen");
        chooser.Focus(0);
        chooser.Space();
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{true, true, false}));
        chooser.Space();
        chooser.Space();
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{true, true, false}));

        chooser.Click(shape_chooser_dialog::kSelectAll);
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{true, true, true}));
        chooser.Click(shape_chooser_dialog::kSelectNone);
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{false, false, false}));
        EXPECT_EQ(chooser.ChosenLine(), "0 of 3 shapes chosen");
        chooser.Focus(2);
        chooser.Space();
        chooser.Focus(1);
        chooser.Space();
        chooser.Key(VK_RETURN);
    });
    EXPECT_EQ(BoxText(), kInnerWall + kPitLane);
    EXPECT_EQ(Count(), "7");

    // Opened again: the shapes last chosen checked; OK with none checked
    // empties the box.
    UseChooser([](const Chooser& chooser) {
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{false, true, true}));
        chooser.Click(shape_chooser_dialog::kSelectNone);
        chooser.Click(IDOK);
    });
    EXPECT_EQ(BoxText(), "");
    EXPECT_EQ(Count(), "0");
}

// While the chooser is open the preview shows what OK takes: the checked
// rows' shapes in their colours, the others faint, the current row's drawn
// wide; Space, Select all, Select none, the filter and another current row
// each redraw it, and closing gives the picture back. scene.ase: Racing
// line (the first colour), InnerWall (the second), Pit lane (the third).
TEST_F(Win32SceneChooserTest, ThePreviewShowsTheChoice) {
    form_.ShowShapePreview();
    const Inks before = PreviewInks();
    ASSERT_EQ(Strong(before), (std::vector<bool>{true, true, true}));
    // What the box held when a picture is not as due, since the picture is
    // drawn from it.
    const auto box = [this] { return "the box: " + BoxText() + ", count " + Count(); };
    UseChooser([&before, &box](const Chooser& chooser) {
        // All checked, the first row current: its shape drawn wide.
        Inks now = PreviewInks();
        EXPECT_EQ(Strong(now), (std::vector<bool>{true, true, true})) << box();
        EXPECT_GT(now.strong[0], 2 * before.strong[0]);
        EXPECT_LT(now.strong[1], 2 * before.strong[1]);
        // Space unchecks it: faint, still wide.
        chooser.Space();
        now = PreviewInks();
        EXPECT_EQ(Strong(now), (std::vector<bool>{false, true, true})) << box();
        EXPECT_GT(now.faint[0], 2 * before.strong[0]);
        chooser.Click(shape_chooser_dialog::kSelectNone);
        now = PreviewInks();
        EXPECT_EQ(Strong(now), (std::vector<bool>{false, false, false})) << box();
        EXPECT_GT(now.faint[1], 0);
        EXPECT_GT(now.faint[2], 0);
        chooser.Click(shape_chooser_dialog::kSelectAll);
        EXPECT_EQ(Strong(PreviewInks()), (std::vector<bool>{true, true, true})) << box();
        // The filter hides two: OK would take InnerWall alone, now current.
        chooser.Type(L"walls");
        now = PreviewInks();
        EXPECT_EQ(Strong(now), (std::vector<bool>{false, true, false})) << box();
        EXPECT_GT(now.strong[1], 2 * before.strong[1]);
        // The last row current: Pit lane drawn wide.
        chooser.ClearFilter();
        chooser.Focus(2);
        now = PreviewInks();
        EXPECT_EQ(Strong(now), (std::vector<bool>{true, true, true})) << box();
        EXPECT_LT(now.strong[0], 2 * before.strong[0]);
        EXPECT_GT(now.strong[2], 2 * before.strong[2]);
        chooser.Click(IDCANCEL);
    });
    const Inks after = PreviewInks();
    EXPECT_EQ(after.strong, before.strong);
    EXPECT_EQ(after.faint, before.faint);
}

// Esc in the filter, or Cancel, leaves the box and the count as they were, even after
// edits in the box.
TEST_F(Win32SceneChooserTest, CancelChangesNothing) {
    ::SendMessageW(form_.Memo1, EM_SETSEL, 0, 0);
    ::SendMessageW(form_.Memo1, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"typed\r\n"));
    for (const WPARAM key : {WPARAM{VK_ESCAPE}, WPARAM{0}}) {
        UseChooser([key](const Chooser& chooser) {
            chooser.Click(shape_chooser_dialog::kSelectNone);
            if (key != 0) {
                chooser.Key(key, shape_chooser_dialog::kFilter);
            } else {
                chooser.Click(IDCANCEL);
            }
        });
        EXPECT_EQ(BoxText(), "typed\r\n" + kScene);
        EXPECT_EQ(Count(), "11");
    }
}

// Moved to a screen of twice the DPI, the dialog is laid out, lettered and
// its columns sized for it.
TEST_F(Win32SceneChooserTest, MovedToAnotherDpi) {
    UseChooser([](const Chooser& chooser) {
        HWND dialog = ::GetParent(chooser.List());
        const auto height = [](HWND control) {
            RECT place{};
            ::GetWindowRect(control, &place);
            return place.bottom - place.top;
        };
        const auto font_height = [](HWND control) {
            LOGFONTW font{};
            ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)),
                         sizeof font, &font);
            return std::abs(font.lfHeight);
        };
        const int dpi = static_cast<int>(::GetDpiForWindow(dialog));
        const LONG button = height(chooser.Item(IDOK));
        const LONG letters = font_height(chooser.Item(IDOK));
        const auto column = ::SendMessageW(chooser.List(), LVM_GETCOLUMNWIDTH, 0, 0);
        RECT frame{};
        ::GetWindowRect(dialog, &frame);
        RECT suggested = {frame.left, frame.top, frame.left + 2 * (frame.right - frame.left),
                          frame.top + 2 * (frame.bottom - frame.top)};
        ::SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(2 * dpi, 2 * dpi),
                       reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(height(chooser.Item(IDOK)), 2 * button);
        EXPECT_EQ(font_height(chooser.Item(IDOK)), 2 * letters);
        EXPECT_EQ(font_height(chooser.List()), 2 * letters);
        EXPECT_EQ(::SendMessageW(chooser.List(), LVM_GETCOLUMNWIDTH, 0, 0), 2 * column);
        RECT moved{};
        ::GetWindowRect(dialog, &moved);
        EXPECT_EQ(moved.right - moved.left, suggested.right - suggested.left);
        chooser.ClickCheckBox(1);
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{true, false, true}));
        chooser.Key(VK_ESCAPE);
    });
}

// A click on a row's check box checks or unchecks that row alone; a click
// beside it, on the name, checks nothing.
TEST_F(Win32SceneChooserTest, ClickOnACheckBox) {
    UseChooser([](const Chooser& chooser) {
        chooser.ClickCheckBox(1);
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{true, false, true}));
        EXPECT_EQ(chooser.ChosenLine(), "2 of 3 shapes chosen");
        chooser.ClickCheckBox(1);
        chooser.ClickCheckBox(2);
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{true, true, false}));

        RECT label{};
        label.left = LVIR_LABEL;
        ::SendMessageW(chooser.List(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&label));
        const LPARAM at = MAKELPARAM(label.left + 10, (label.top + label.bottom) / 2);
        ::PostMessageW(chooser.List(), WM_LBUTTONUP, 0, at);
        ::SendMessageW(chooser.List(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        Pump(100);
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{true, true, false}));
        chooser.Key(VK_RETURN);
    });
    EXPECT_EQ(BoxText(), kRacingLine + kInnerWall);
    EXPECT_EQ(Count(), "8");
}

// Shapes... from the box's context menu opens the same chooser.
TEST_F(Win32SceneChooserTest, OpenedFromTheBoxMenu) {
    ASSERT_NE(ShapesItemOnceOffered(), 0u);
    bool used = false;
    WhenDialog(DialogKind::kShapes, [&used](HWND dialog) {
        used = true;
        const Chooser chooser(dialog);
        EXPECT_EQ(chooser.Names(), kSceneNames);
        chooser.Focus(1);
        chooser.Space();
        chooser.Key(VK_RETURN);
    });
    OpenBoxMenu(form_, MenuEnd::kChooseLast);
    EXPECT_TRUE(used);
    EXPECT_EQ(BoxText(), kRacingLine + kPitLane);
    EXPECT_EQ(Count(), "7");
}

// A name is shown as UTF-8 where its bytes are UTF-8, otherwise in the
// system's code page (1252 here), as the command line matches it; the
// filter finds what is shown, control bytes show as the listing writes
// them, and what is converted is the file's bytes. Enter in the filter is
// OK.
TEST_F(Win32ShapeChooserTest, NamesShownAsPeopleReadThem) {
    WriteFileBytes(dir_ / "bytes.ase",
                   "*GROUP \"Pi\xF1"
                   "as\" {\r\n"
                   "*SHAPEOBJECT {\r\n\t*NODE_NAME \"Caf\xE9\"\r\n\t*SHAPE_LINECOUNT 1\r\n"
                   "\t*SHAPE_LINE 0 {\r\n\t\t*SHAPE_VERTEX_KNOT\t0\t1.0\t2.0\t0.0\r\n\t}\r\n}\r\n"
                   "}\r\n"
                   "*SHAPEOBJECT {\r\n\t*NODE_NAME \"Caf\xC3\xA9\"\r\n\t*SHAPE_LINECOUNT 1\r\n"
                   "\t*SHAPE_LINE 0 {\r\n\t\t*SHAPE_VERTEX_KNOT\t0\t3.0\t4.0\t0.0\r\n\t}\r\n}\r\n"
                   "*SHAPEOBJECT {\r\n\t*NODE_NAME \"\x80uro\t\x1B[1m\"\r\n}\r\n");
    Browse(dir_ / "bytes.ase");
    UseChooser([](const Chooser& chooser) {
        EXPECT_EQ(chooser.Names(),
                  (std::vector<std::wstring>{L"Caf\u00E9", L"Caf\u00E9", L"\u20ACuro\\t\x1B[1m"}));
        EXPECT_EQ(chooser.Cell(0, 1), L"/Pi\u00F1as");
        chooser.Click(shape_chooser_dialog::kSelectNone);
        chooser.Type(L"\u20AC");
        EXPECT_EQ(chooser.RowCount(), 1);
        chooser.ClearFilter();
        chooser.Type(L"\u00E9");
        EXPECT_EQ(chooser.RowCount(), 2);
        chooser.Focus(0);
        chooser.Space();
        chooser.Key(VK_RETURN, shape_chooser_dialog::kFilter);
    });
    EXPECT_EQ(BoxText(), "vert(1.0,2.0,0)\r\n");
    EXPECT_EQ(Count(), "1");
}

// A character no name shows matches no row, as in the Qt window: one the
// code page lacks does not stand for the '?' of a name.
TEST_F(Win32ShapeChooserTest, ACharacterNoByteShowsMatchesNoRow) {
    WriteFileBytes(dir_ / "asking.ase",
                   "*SHAPEOBJECT {\r\n\t*NODE_NAME \"Why?\"\r\n"
                   "\t*SHAPE_VERTEX_KNOT\t0\t1.0\t2.0\t0.0\r\n}\r\n");
    Browse(dir_ / "asking.ase");
    UseChooser([](const Chooser& chooser) {
        const struct {
            std::wstring typed;
            int rows;
        } filters[] = {{L"?", 1}, {L"\u20AC", 0}, {L"Why\u0100", 0}, {L"\U0001F600", 0}};
        for (const auto& filter : filters) {
            chooser.ClearFilter();
            chooser.Type(filter.typed);
            EXPECT_EQ(chooser.RowCount(), filter.rows) << Narrow(filter.typed);
        }
        chooser.Key(VK_ESCAPE);
    });
}

// Enter is OK's from every control, as in the Qt window, whichever button
// has the focus (Tab moves it along the dialog's controls), Cancel's own
// excepted; Esc cancels from every control.
TEST_F(Win32SceneChooserTest, EnterAndEscFromEveryControl) {
    const struct {
        int tabs;  // from the filter: the list, Select all, Select none, OK, Cancel
        WPARAM key;
        std::string box;
    } presses[] = {{0, VK_RETURN, kInnerWall + kPitLane},
                   {1, VK_RETURN, kInnerWall + kPitLane},
                   {2, VK_RETURN, kInnerWall + kPitLane},
                   {3, VK_RETURN, kInnerWall + kPitLane},
                   {4, VK_RETURN, kInnerWall + kPitLane},
                   {5, VK_RETURN, kScene},
                   {0, VK_ESCAPE, kScene},
                   {2, VK_ESCAPE, kScene},
                   {5, VK_ESCAPE, kScene}};
    for (const auto& press : presses) {
        if (BoxText() != kScene) {
            Browse(scene_);
        }
        UseChooser([&press](const Chooser& chooser) {
            // Not the racing line (unchecked already when last chosen so).
            if (chooser.Checks()[0]) {
                chooser.Space();
            }
            for (int tab = 0; tab < press.tabs; ++tab) {
                ::PostMessageW(chooser.List(), WM_KEYDOWN, VK_TAB, 0);
            }
            ::PostMessageW(chooser.List(), WM_KEYDOWN, press.key, 0);
            // Still open after the key: closed, the box left as it was.
            ::PostMessageW(::GetParent(chooser.List()), WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(BoxText(), press.box) << press.tabs << " tabs, key " << press.key;
    }
}

// OK converts exactly the checked rows the list shows: a row the filter
// hides is not converted, and the line under the list says what OK takes.
// Each opening checks what OK converted last, with the filter empty: a
// checked row the filter hid then opens unchecked.
TEST_F(Win32SceneChooserTest, OkConvertsOnlyTheRowsShown) {
    enum class Click { kNothing, kSelectAll, kSelectNone };
    const struct {
        std::vector<bool> opens;  // the checks as the chooser opens
        std::wstring typed;
        Click click;
        std::string line;
        std::string box;
    } cases[] = {
        {{true, true, true},
         L"pit",
         Click::kNothing,
         "1 of 1 shape chosen, 2 hidden by the filter",
         kPitLane},
        // The pit lane stays checked, hidden: not converted.
        {{false, false, true},
         L"in",
         Click::kSelectAll,
         "2 of 2 shapes chosen, 1 hidden by the filter",
         kRacingLine + kInnerWall},
        {{true, true, false},
         L"walls",
         Click::kSelectNone,
         "0 of 1 shape chosen, 2 hidden by the filter",
         ""},
        {{false, false, false}, L"", Click::kSelectAll, "3 of 3 shapes chosen", kScene},
    };
    for (const auto& c : cases) {
        UseChooser([&c](const Chooser& chooser) {
            EXPECT_EQ(chooser.Text(shape_chooser_dialog::kFilter), L"");
            EXPECT_EQ(chooser.Checks(), c.opens) << Narrow(c.typed);
            chooser.Type(c.typed);
            if (c.click == Click::kSelectAll) {
                chooser.Click(shape_chooser_dialog::kSelectAll);
            } else if (c.click == Click::kSelectNone) {
                chooser.Click(shape_chooser_dialog::kSelectNone);
            }
            EXPECT_EQ(chooser.ChosenLine(), c.line);
            chooser.Key(VK_RETURN, shape_chooser_dialog::kFilter);
        });
        EXPECT_EQ(BoxText(), c.box) << Narrow(c.typed);
    }
}

// Typing goes to the filter as the chooser opens; Down moves into the
// list, on its first row, where Space toggles it, and a character typed
// there goes on in the filter.
TEST_F(Win32SceneChooserTest, TypingGoesToTheFilter) {
    UseChooser([](const Chooser& chooser) {
        EXPECT_EQ(::GetFocus(), chooser.Item(shape_chooser_dialog::kFilter));
        for (const wchar_t key : std::wstring(L"wall")) {
            ::SendMessageW(::GetFocus(), WM_CHAR, key, 0);
        }
        EXPECT_EQ(chooser.Text(shape_chooser_dialog::kFilter), L"wall");
        EXPECT_EQ(chooser.Names(), (std::vector<std::wstring>{L"InnerWall"}));
        ::SendMessageW(::GetFocus(), WM_KEYDOWN, VK_DOWN, 0);
        ::SendMessageW(::GetFocus(), WM_KEYUP, VK_DOWN, 0);
        EXPECT_EQ(::GetFocus(), chooser.List());
        EXPECT_EQ(
            ::SendMessageW(chooser.List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED),
            0);
        chooser.Space();
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{false}));
        // Typed in the list, it goes on in the filter.
        ::SendMessageW(::GetFocus(), WM_CHAR, L'X', 0);
        EXPECT_EQ(::GetFocus(), chooser.Item(shape_chooser_dialog::kFilter));
        EXPECT_EQ(chooser.Text(shape_chooser_dialog::kFilter), L"wallX");
        EXPECT_EQ(chooser.RowCount(), 0);
        chooser.Key(VK_ESCAPE);
    });
}

// Each row chooses its own shape, whatever the shapes inside it: a shape
// inside another is listed before it, and chosen alone, by its check or by
// a filter, it gives its own lines only. A file written again since its
// listing is converted only while each checked row's place still holds
// its shape, and otherwise reported in the Qt window's words.
TEST_F(Win32ShapeChooserTest, ARowChoosesItsOwnShape) {
    const std::string nested = dir_ / "nested.ase";
    WriteFileBytes(nested, kOuterStart + kMiddle + kOuterEnd + kBeside);
    Browse(nested);
    UseChooser([](const Chooser& chooser) {
        EXPECT_EQ(chooser.Names(),
                  (std::vector<std::wstring>{L"Inner", L"Middle", L"Outer", L"Beside"}));
        EXPECT_EQ(chooser.Cell(2, 2), L"2");
        EXPECT_EQ(chooser.Cell(2, 4), L"1 of 2");
        EXPECT_EQ(chooser.Cell(0, 4), L"");
        chooser.Key(VK_ESCAPE);
    });
    const struct {
        std::wstring typed;  // the filter, or the row checked alone
        int row;
        std::string box;
    } choices[] = {{L"inner", -1, "vert(3,3,0)\r\n"},
                   {L"middle", -1, "vert(2,2,0)\r\nvert(4,4,0)\r\n"},
                   {L"outer", -1, "vert(1,1,0)\r\nvert(5,5,0)\r\n"},
                   {L"", 0, "vert(3,3,0)\r\n"},
                   {L"", 1, "vert(2,2,0)\r\nvert(4,4,0)\r\n"},
                   {L"", 2, "vert(1,1,0)\r\nvert(5,5,0)\r\n"},
                   {L"", 3, "vert(6,6,0)\r\n"}};
    for (const auto& choice : choices) {
        UseChooser([&choice](const Chooser& chooser) {
            chooser.Type(choice.typed);
            // Checked, whatever OK took last.
            chooser.Click(shape_chooser_dialog::kSelectAll);
            if (choice.row >= 0) {
                chooser.Click(shape_chooser_dialog::kSelectNone);
                chooser.Focus(choice.row);
                chooser.Space();
            }
            chooser.Key(VK_RETURN);
        });
        EXPECT_EQ(BoxText(), choice.box) << Narrow(choice.typed) << " " << choice.row;
    }

    // Written again: the inner shape's lines changed, its place the same.
    std::string moved = kMiddle;
    moved.replace(moved.find("3 3"), 3, "7 7");
    WriteFileBytes(nested, kOuterStart + moved + kOuterEnd + kBeside);
    UseChooser([](const Chooser& chooser) {
        chooser.Type(L"inner");
        chooser.Click(shape_chooser_dialog::kSelectAll);
        chooser.Key(VK_RETURN, shape_chooser_dialog::kFilter);
    });
    EXPECT_EQ(BoxText(), "vert(7,7,0)\r\n");
    // Written again with another shape where the inner one was listed.
    WriteFileBytes(nested, kOuterStart + kBeside + kMiddle + kOuterEnd);
    std::string reported;
    UseChooser([&reported](const Chooser& chooser) {
        WhenDialog(DialogKind::kMessage, [&reported](HWND box) {
            reported = Narrow(TextOf(::GetDlgItem(box, 0xFFFF)));
            Press(box, IDOK);
        });
        chooser.Type(L"inner");
        chooser.Key(VK_RETURN, shape_chooser_dialog::kFilter);
    });
    EXPECT_EQ(reported, "The file has changed since its shapes were listed.");
    EXPECT_EQ(BoxText(), "");
    EXPECT_EQ(WindowMenuItem(form_.Handle(), L"Shapes..."), 0u);
}

// A file gone between the Browse and OK is reported as Browse reports it;
// its shapes are no longer offered.
TEST_F(Win32SceneChooserTest, FileGoneBeforeOkIsReported) {
    ASSERT_NE(ShapesItemOnceOffered(), 0u);
    std::filesystem::remove(scene_);
    std::string reported;
    std::string caption;
    UseChooser([&reported, &caption](const Chooser& chooser) {
        WhenDialog(DialogKind::kMessage, [&reported, &caption](HWND box) {
            caption = Narrow(TextOf(box));
            reported = Narrow(TextOf(::GetDlgItem(box, 0xFFFF)));
            Press(box, IDOK);
        });
        chooser.Key(VK_RETURN);
    });
    EXPECT_EQ(reported, "File not found.");
    EXPECT_EQ(caption, "win32_shape_chooser_tests");
    EXPECT_EQ(BoxText(), "");
    EXPECT_EQ(Count(), "11");
    EXPECT_EQ(WindowMenuItem(form_.Handle(), L"Shapes..."), 0u);
    EXPECT_FALSE(Holds(OpenBoxMenu(form_, MenuEnd::kClose), L"Shapes..."));
}

// A file of n shape objects "Shape 0" to "Shape n-1", one vertex line each
// (x the shape's number).
std::string ManyShapes(int n) {
    std::string ase = "*3DSMAX_ASCIIEXPORT\t200\r\n";
    for (int i = 0; i < n; ++i) {
        const std::string number = std::to_string(i);
        ase += "*SHAPEOBJECT {\r\n\t*NODE_NAME \"Shape " + number +
               "\"\r\n\t*SHAPE_LINECOUNT 1\r\n\t*SHAPE_LINE 0 {\r\n"
               "\t\t*SHAPE_VERTEX_KNOT\t0\t" +
               number + "\t1\t0\r\n\t}\r\n}\r\n";
    }
    return ase;
}

// A hundred thousand shapes open in the chooser, filter, and convert.
TEST_F(Win32ShapeChooserTest, AHundredThousandShapes) {
    WriteFileBytes(dir_ / "many.ase", ManyShapes(100000));
    Browse(dir_ / "many.ase");
    EXPECT_EQ(Count(), "100000");
    UseChooser([](const Chooser& chooser) {
        EXPECT_EQ(chooser.RowCount(), 100000);
        EXPECT_EQ(chooser.Cell(99999, 0), L"Shape 99999");
        EXPECT_EQ(chooser.ChosenLine(), "100000 of 100000 shapes chosen");
        chooser.Click(shape_chooser_dialog::kSelectNone);
        chooser.Type(L"9999");  // 9999, 19999 to 89999 and 99990 to 99999
        EXPECT_EQ(chooser.RowCount(), 19);
        chooser.Type(L"8");
        EXPECT_EQ(chooser.Names(), (std::vector<std::wstring>{L"Shape 99998"}));
        chooser.Space();
        EXPECT_EQ(chooser.ChosenLine(), "1 of 1 shape chosen, 99999 hidden by the filter");
        chooser.Key(VK_RETURN);
    });
    EXPECT_EQ(BoxText(), "vert(99998,1,0)\r\n");
    EXPECT_EQ(Count(), "1");
}

// A window closed while its file's shapes are still being read goes
// cleanly, and its rows reach no other window.
TEST_F(Win32ShapeChooserTest, ClosedWhileReadingShapes) {
    WriteFileBytes(dir_ / "many.ase", ManyShapes(100000));
    {
        TForm1 closing(::GetModuleHandleW(nullptr));
        closing.Show(SW_SHOWNOACTIVATE);
        ChooseInDialog(dir_ / "many.ase");
        ::SendMessageW(closing.SpeedButton2, BM_CLICK, 0, 0);
        EXPECT_EQ(Narrow(TextOf(closing.Label3)), "100000");
    }
    Pump(3000);
    EXPECT_EQ(WindowMenuItem(form_.Handle(), L"Shapes..."), 0u);
    Browse(scene_);
    UseChooser([](const Chooser& chooser) {
        EXPECT_EQ(chooser.Names(), kSceneNames);
        chooser.Key(VK_ESCAPE);
    });
}

}  // namespace

// The choice is the file's, by names, for the window's life: a new export
// converts the shapes chosen, a chosen name gone is dropped and said, and
// the chooser opens with what is left; when none is left the box is kept
// and the window says so.
TEST_F(Win32ShapeChooserTest, ANewExportKeepsTheChoice) {
    using namespace std::chrono_literals;
    const std::string scene = ReadFileBytes(scene_);
    const auto pump_until = [](const std::function<bool()>& done) {
        for (int waited = 0; waited < 15000 && !done(); waited += 10) {
            Pump(10);
        }
        return done();
    };
    form_.SetFollowTiming({.settling = 60ms, .polling = 10ms});
    Browse(scene_);
    UseChooser([](const Chooser& chooser) {
        chooser.Focus(0);
        chooser.Space();  // not the racing line
        chooser.Click(IDOK);
    });
    ASSERT_EQ(BoxText(), kInnerWall + kPitLane);

    WriteFileBytes(scene_, ase2heat::testing::Renamed(scene, "\"Pit lane\"", "\"Pit road\""));
    EXPECT_TRUE(pump_until([&] { return BoxText() == kInnerWall; }));
    EXPECT_EQ(Count(), "4");
    EXPECT_TRUE(::IsWindowVisible(form_.Label4));
    EXPECT_EQ(Narrow(TextOf(form_.Label4)), "No longer in the file: Pit lane");
    UseChooser([](const Chooser& chooser) {
        EXPECT_EQ(chooser.Names(),
                  (std::vector<std::wstring>{L"Racing line", L"InnerWall", L"Pit road"}));
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{false, true, false}));
        chooser.Click(IDCANCEL);
    });

    WriteFileBytes(scene_, scene + "\r\n");
    EXPECT_TRUE(pump_until([&] { return !::IsWindowVisible(form_.Label4); }));
    EXPECT_EQ(BoxText(), kInnerWall);

    WriteFileBytes(scene_, ase2heat::testing::Renamed(scene, "InnerWall", "OuterWall"));
    EXPECT_TRUE(pump_until([&] { return ::IsWindowVisible(form_.Label4) != FALSE; }));
    EXPECT_EQ(Narrow(TextOf(form_.Label4)), "None of the chosen shapes is in the file now");
    EXPECT_EQ(BoxText(), kInnerWall);

    WriteFileBytes(scene_, scene);
    Browse(scene_);
    EXPECT_EQ(BoxText(), kRacingLine + kInnerWall + kPitLane);
    UseChooser([](const Chooser& chooser) {
        EXPECT_EQ(chooser.Checks(), (std::vector<bool>{false, true, false}));
        chooser.Click(IDCANCEL);
    });
}

// An export that arrives while the chooser is open fills the box, and OK
// then converts the shapes checked, as listed when it opened, from the new
// export, even while the new export's shapes are still being read.
TEST_F(Win32ShapeChooserTest, AnExportWhileTheChooserIsOpen) {
    using namespace std::chrono_literals;
    const std::string many = ManyShapes(100000);
    WriteFileBytes(scene_, many);
    form_.SetFollowTiming({.settling = 60ms, .polling = 10ms});
    Browse(scene_);
    UseChooser([&](const Chooser& chooser) {
        chooser.Focus(0);
        chooser.Space();  // not the first shape
        std::string moved = many;
        const std::string knot = "KNOT\t0\t1\t1\t0";
        moved.replace(moved.find(knot), knot.size(), "KNOT\t0\t7\t1\t0");
        WriteFileBytes(scene_, moved);
        // Browse converted every shape, and so does the new export.
        for (int waited = 0; waited < 30000; waited += 10) {
            if (BoxText().starts_with("vert(0,1,0)\r\nvert(7,1,0)\r\n")) {
                break;
            }
            Pump(10);
        }
        EXPECT_TRUE(BoxText().starts_with("vert(0,1,0)\r\nvert(7,1,0)\r\n"));
        chooser.Click(IDOK);
    });
    EXPECT_TRUE(BoxText().starts_with("vert(7,1,0)\r\nvert(2,1,0)\r\n"));
    EXPECT_EQ(Count(), "99999");
}
