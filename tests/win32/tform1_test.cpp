// The Win32 window driven as a user drives it: real button clicks, the
// real common dialogs found, filled in and accepted, the real error box
// read and closed, a real drop message.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_driver.hpp"
#include "preview_design.hpp"
#include "shape.hpp"
#include "shape_view.hpp"
#include "test_files.hpp"
#include "tform1.hpp"
#include "wide_text.hpp"

namespace {

using ase2heat::native::Narrow;
using ase2heat::native::Widen;
using ase2heat::testing::ReadFileBytes;
using ase2heat::testing::WriteFileBytes;
using namespace std::string_literals;
using namespace ase2heat::testing::win32;

RECT PlaceIn(HWND control, HWND window) {
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

class Win32WindowTest : public ::testing::Test {
  protected:
    Win32WindowTest() : form_(::GetModuleHandleW(nullptr)) {
        form_.Show(SW_SHOWNOACTIVATE);
        WriteFileBytes(track_, ReadFileBytes(ase2heat::testing::ExamplePath("track.ase")));
    }

    void TearDown() override {
        EXPECT_TRUE(ForgetExpectedDialogs()) << "an expected dialog never opened";
    }

    void Click(HWND button) { ::SendMessageW(button, BM_CLICK, 0, 0); }

    void Browse(const std::string& name) {
        ChooseInDialog(name);
        Click(form_.SpeedButton2);
    }

    void SaveAs(const std::string& name) {
        ChooseInDialog(name);
        Click(form_.SpeedButton1);
    }

    std::string BoxText() { return Narrow(TextOf(form_.Memo1)); }
    std::string Count() { return Narrow(TextOf(form_.Label3)); }

    ase2heat::testing::TempDir dir_;
    const std::string track_ = dir_ / "track.ase";
    const std::string track_text_ = ReadFileBytes(ase2heat::testing::ExamplePath("track.txt"));
    TForm1 form_;
};

TEST_F(Win32WindowTest, WindowAsDesigned) {
    HWND window = form_.Handle();
    EXPECT_EQ(Narrow(TextOf(window)), "ASE processing utility");
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 271);
    EXPECT_EQ(client.bottom, 508);
    RECT frame{};
    ::GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, 333);
    EXPECT_EQ(frame.top, 122);
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);

    const struct {
        HWND control;
        RECT place;  // in the window's client area
        const char* caption;
    } layout[] = {
        {form_.Label1,
         {8, 8, 265, 34},
         "3dsmax ASE to NASCAR Heat fooland.TXT convertor by Zorvane"},
        {form_.SpeedButton2, {8, 48, 265, 73}, "Browse to .ASE file"},
        {form_.GroupBox1, {8, 80, 265, 505}, "Output Text : "},
        {form_.Memo1, {16, 96, 257, 441}, ""},
        {form_.SpeedButton1, {16, 472, 257, 497}, "Save As..."},
        {form_.Label3, {96, 448, 133, 461}, "         "},
        {form_.Label5, {136, 448, 257, 461}, ""},
    };
    for (const auto& control : layout) {
        const RECT place = PlaceIn(control.control, window);
        EXPECT_EQ(place.left, control.place.left) << control.caption;
        EXPECT_EQ(place.top, control.place.top) << control.caption;
        EXPECT_EQ(place.right, control.place.right) << control.caption;
        EXPECT_EQ(place.bottom, control.place.bottom) << control.caption;
        EXPECT_EQ(Narrow(TextOf(control.control)), control.caption);
    }
    // The caption keeps its place and is never clipped, whatever the font.
    const RECT caption = PlaceIn(form_.Label2, window);
    EXPECT_EQ(caption.left, 24);
    EXPECT_EQ(caption.top, 448);
    EXPECT_GE(caption.right - caption.left, 69);
    EXPECT_EQ(Narrow(TextOf(form_.Label2)), "Vertex count : ");

    const LONG_PTR memo = ::GetWindowLongPtrW(form_.Memo1, GWL_STYLE);
    EXPECT_TRUE(memo & ES_MULTILINE);
    EXPECT_TRUE(memo & WS_VSCROLL);
    EXPECT_FALSE(memo & (WS_HSCROLL | ES_AUTOHSCROLL | ES_READONLY));
    EXPECT_GE(::SendMessageW(form_.Memo1, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
}

TEST_F(Win32WindowTest, BrowseShowsLinesAndCount) {
    Browse(track_);
    EXPECT_EQ(BoxText(), track_text_);
    EXPECT_EQ(Count(), "6");

    // A second Browse replaces the first one's lines.
    WriteFileBytes(dir_ / "one.ase", "*SHAPE_VERTEX_KNOT\t0\t1.5\t2.5\t0.0\r\n");
    Browse(dir_ / "one.ase");
    EXPECT_EQ(BoxText(), "vert(1.5,2.5,0)\r\n");
    EXPECT_EQ(Count(), "1");

    EXPECT_EQ(Narrow(TextOf(form_.Label5)), "");

    // A count of 0 says why beside it, after the count and within the box's
    // width.
    const auto note_beside_count = [this] {
        const HWND window = form_.Handle();
        const RECT note = PlaceIn(form_.Label5, window);
        const RECT count = PlaceIn(form_.Label3, window);
        const RECT memo = PlaceIn(form_.Memo1, window);
        return note.left >= count.right && note.right <= memo.right && note.right > note.left;
    };
    WriteFileBytes(dir_ / "none.ase", "*3DSMAX_ASCIIEXPORT\t200\r\n");
    Browse(dir_ / "none.ase");
    EXPECT_EQ(BoxText(), "");
    EXPECT_EQ(Count(), "0");
    EXPECT_EQ(Narrow(TextOf(form_.Label5)), "No shape objects");
    EXPECT_TRUE(note_beside_count());
    WriteFileBytes(dir_ / "bare.ase", "*SHAPEOBJECT {\r\n*SHAPE_LINE 0 {\r\n}\r\n}\r\n");
    Browse(dir_ / "bare.ase");
    EXPECT_EQ(Narrow(TextOf(form_.Label5)), "Shapes: no vertex lines");
    EXPECT_TRUE(note_beside_count());
    Browse(dir_ / "one.ase");
    EXPECT_EQ(Narrow(TextOf(form_.Label5)), "");
}

TEST_F(Win32WindowTest, CancelledDialogsChangeNothing) {
    ::SetWindowTextW(form_.Memo1, L"kept");
    CancelDialog();
    Click(form_.SpeedButton2);
    EXPECT_EQ(BoxText(), "kept");
    EXPECT_EQ(Count(), "         ");

    const auto files = ase2heat::testing::EntryCount(dir_.path());
    CancelDialog();
    Click(form_.SpeedButton1);
    EXPECT_EQ(ase2heat::testing::EntryCount(dir_.path()), files);
}

TEST_F(Win32WindowTest, DialogsOfferTheLastChosenName) {
    Browse(track_);
    std::string offered;
    WhenDialog(DialogKind::kFile, [&offered](HWND dialog) {
        offered = Narrow(TextOf(ChildOfClass(dialog, L"Edit")));
        Press(dialog, IDCANCEL);
    });
    Click(form_.SpeedButton2);
    EXPECT_TRUE(offered.ends_with("track.ase")) << offered;
}

TEST_F(Win32WindowTest, BrowseOfAMissingFileIsReported) {
    Browse(track_);
    Report report;
    ReadErrorBox(report);
    Browse(dir_ / "missing.ase");
    EXPECT_TRUE(report.shown);
    EXPECT_EQ(report.text, "File not found.");
    // The test program is win32_window_tests.exe.
    EXPECT_EQ(report.caption, "win32_window_tests");
    EXPECT_EQ(BoxText(), "");
    EXPECT_EQ(Count(), "6");

    // The window carries on after the error box.
    Browse(track_);
    EXPECT_EQ(BoxText(), track_text_);
}

TEST_F(Win32WindowTest, SaveAsWritesTheBoxByteForByte) {
    SaveAs(dir_ / "empty");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "empty.txt"));
    EXPECT_EQ(ReadFileBytes(dir_ / "empty.txt"), "");

    Browse(track_);
    SaveAs(dir_ / "track");
    EXPECT_EQ(ReadFileBytes(dir_ / "track.txt"), track_text_);
    SaveAs(dir_ / "track.txt");
    EXPECT_EQ(ReadFileBytes(dir_ / "track.txt.txt"), track_text_);

    // Typed text is saved as typed, over the old file.
    const int end = ::GetWindowTextLengthW(form_.Memo1);
    ::SendMessageW(form_.Memo1, EM_SETSEL, end, end);
    ::SendMessageW(form_.Memo1, EM_REPLACESEL, TRUE,
                   reinterpret_cast<LPARAM>(L"edited\r\nend\u00A0"));
    SaveAs(dir_ / "track");
    EXPECT_EQ(ReadFileBytes(dir_ / "track.txt"), track_text_ + "edited\r\nend\xA0");
    EXPECT_EQ(Count(), "6");
}

TEST_F(Win32WindowTest, SaveAsReportsFailures) {
    Browse(track_);
    Report report;
    ReadErrorBox(report);
    const std::string nowhere = (dir_.path() / "missing" / "track").string();
    SaveAs(nowhere);
    const std::string start = "Cannot create file \"" + nowhere + ".txt\". ";
    EXPECT_EQ(report.text.substr(0, start.size()), start) << report.text;
    EXPECT_GT(report.text.size(), start.size() + 1);
    EXPECT_EQ(report.text.back(), '.');
    EXPECT_NE(report.text[report.text.size() - 2], '.');
    EXPECT_EQ(BoxText(), track_text_);

    ::SetWindowTextW(form_.Memo1, L"vert(1,2,0)\u20AC");
    ReadErrorBox(report);
    SaveAs(dir_ / "euro");
    EXPECT_EQ(report.text,
              "The output text holds a character that has no single-byte form (U+20AC) and cannot "
              "be saved.");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "euro.txt"));
}

// Every byte that can stand inside a coordinate, NUL included, comes back
// out of Browse then Save As unchanged.
TEST_F(Win32WindowTest, RoundTripIsByteExact) {
    std::string ase;
    std::string expected;
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (c == ' ' || c == '\t' || c == '\xA0' || c == '\r' || c == '\n' || c == '\x1A') {
            continue;
        }
        const std::string word = "x"s + c + "x";
        ase += "\t*SHAPE_VERTEX_KNOT\t0\t" + word + "\t" + c + "\t0.0\r\n";
        expected += "vert(" + word + "," + c + ",0)\r\n";
    }
    WriteFileBytes(dir_ / "bytes.ase", ase);
    Browse(dir_ / "bytes.ase");
    EXPECT_EQ(Count(), "250");
    SaveAs(dir_ / "bytes");
    EXPECT_EQ(ReadFileBytes(dir_ / "bytes.txt"), expected);
}

TEST_F(Win32WindowTest, DroppedFileIsConvertedLikeBrowse) {
    ::SetWindowTextW(form_.Memo1, L"old");
    SendDrop(form_.Handle(), {track_});
    EXPECT_EQ(BoxText(), track_text_);
    EXPECT_EQ(Count(), "6");

    // Several files at once are refused.
    ::SetWindowTextW(form_.Memo1, L"kept");
    SendDrop(form_.Handle(), {track_, track_});
    EXPECT_EQ(BoxText(), "kept");

    Report report;
    ReadErrorBox(report);
    SendDrop(form_.Handle(), {dir_ / "missing.ase"});
    EXPECT_EQ(report.text, "File not found.");
    EXPECT_EQ(BoxText(), "");
}

TEST_F(Win32WindowTest, TabNeverTypesAndKeysNeverClick) {
    ::SetWindowTextW(form_.Memo1, L"vert(1,2,0)");
    ::SendMessageW(form_.Memo1, WM_KEYDOWN, VK_TAB, 0);
    ::SendMessageW(form_.Memo1, WM_CHAR, L'\t', 0);
    EXPECT_EQ(BoxText(), "vert(1,2,0)");
    // A key that would click a focused push button does nothing here.
    ::SendMessageW(form_.SpeedButton2, WM_KEYDOWN, VK_SPACE, 0);
    ::SendMessageW(form_.SpeedButton2, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(ShownDialog(DialogKind::kFile), nullptr);
    EXPECT_EQ(BoxText(), "vert(1,2,0)");
}

// ---- The shape preview ----

// An open square, drawn from (0,0) anticlockwise to (0,10).
const char kSquare[] = "vert(0,0,0)\r\nvert(10,0,0)\r\nvert(10,10,0)\r\nvert(0,10,0)\r\n";

// The preview's client area as the window draws it, read back through
// WM_PRINTCLIENT into a bitmap.
class Picture {
  public:
    explicit Picture(HWND window) {
        RECT client{};
        ::GetClientRect(window, &client);
        HDC screen = ::GetDC(window);
        dc_ = ::CreateCompatibleDC(screen);
        bitmap_ = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
        ::ReleaseDC(window, screen);
        old_ = ::SelectObject(dc_, bitmap_);
        ::SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
    }
    ~Picture() {
        ::SelectObject(dc_, old_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    COLORREF At(double x, double y) const {
        return ::GetPixel(dc_, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
    // Any pixel of the 3 x 3 around it dark.
    bool Inked(double x, double y) const {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const COLORREF c = At(x + dx, y + dy);
                if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 160) {
                    return true;
                }
            }
        }
        return false;
    }

    // Whether a pixel of the 5 x 5 around x, y is colour.
    bool Coloured(double x, double y, const ase2heat::shape::style::Colour& colour) const {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (At(x + dx, y + dy) == RGB(colour.red, colour.green, colour.blue)) {
                    return true;
                }
            }
        }
        return false;
    }
    // The picture as a 24-bit BMP file, to look at.
    void Save(const std::string& path) const {
        BITMAP info{};
        ::GetObjectW(bitmap_, sizeof info, &info);
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = info.bmWidth;
        header.biHeight = info.bmHeight;
        header.biPlanes = 1;
        header.biBitCount = 24;
        const int row = (info.bmWidth * 3 + 3) / 4 * 4;
        std::string pixels(static_cast<std::size_t>(row) * info.bmHeight, '\0');
        ::SelectObject(dc_, old_);
        ::GetDIBits(dc_, bitmap_, 0, info.bmHeight, pixels.data(),
                    reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
        ::SelectObject(dc_, bitmap_);
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof file + sizeof header;
        file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
        std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
        bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
        WriteFileBytes(path, bytes + pixels);
    }

  private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

HWND PreviewWindow() {
    return ::FindWindowW(L"ShapePreview", nullptr);
}

// The window with its shape preview open, as the box's menu opens it.
class Win32PreviewTest : public Win32WindowTest {
  protected:
    // Opens the preview on what the box holds; preview_ is its window.
    void ShowPreview() {
        form_.ShowShapePreview();
        preview_ = PreviewWindow();
        ASSERT_NE(preview_, nullptr);
    }

    // The box set to text, then the preview opened on it.
    void ShowPreviewOf(const std::wstring& text) {
        ::SetWindowTextW(form_.Memo1, text.c_str());
        ShowPreview();
    }

    HWND preview_ = nullptr;
};

// Reached through the window menu (Alt+Space): owned by the window, and
// drawing the box's text: ink along each edge, none inside, the first point
// ringed in green, the last squared in red.
TEST_F(Win32WindowTest, ShapePreviewFromTheWindowMenuDrawsTheBox) {
    HMENU system = ::GetSystemMenu(form_.Handle(), FALSE);
    const int items = ::GetMenuItemCount(system);
    wchar_t last[64] = {};
    ::GetMenuStringW(system, static_cast<UINT>(items - 1), last, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(last), L"Shape preview");

    ::SetWindowTextW(form_.Memo1, Widen(kSquare).c_str());
    ::SendMessageW(form_.Handle(), WM_SYSCOMMAND, ::GetMenuItemID(system, items - 1), 0);
    HWND preview = PreviewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(::IsWindowVisible(preview));
    EXPECT_EQ(::GetWindow(preview, GW_OWNER), form_.Handle());
    EXPECT_EQ(Narrow(TextOf(preview)), "Shape preview");
    // The caret after the last line: no point highlighted over the marks.
    ::SendMessageW(form_.Memo1, EM_SETSEL, ::GetWindowTextLengthW(form_.Memo1), -1);
    Pump(300);

    const auto shape = ase2heat::shape::ShapeOfText(kSquare);
    std::vector<ase2heat::shape::ViewPoint> corners;
    for (const auto& p : shape.points) {
        corners.push_back(form_.Preview()->view().ToView(p));
    }
    const Picture picture(preview);
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        for (const double t : {0.25, 0.4, 0.75}) {
            EXPECT_TRUE(picture.Inked(corners[i].x + (corners[i + 1].x - corners[i].x) * t,
                                      corners[i].y + (corners[i + 1].y - corners[i].y) * t))
                << "edge " << i << " at " << t;
        }
    }
    EXPECT_EQ(picture.At((corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2),
              RGB(255, 255, 255));
    // The ring, above the first point (the path leaves it to the right).
    bool ringed = false;
    for (int up = 4; up <= 7; ++up) {
        const COLORREF ring = picture.At(corners.front().x, corners.front().y - up);
        ringed = ringed ||
                 (GetGValue(ring) > GetRValue(ring) + 40 && GetGValue(ring) > GetBValue(ring) + 40);
    }
    EXPECT_TRUE(ringed);
    const COLORREF square = picture.At(corners.back().x + 2, corners.back().y + 2);
    EXPECT_GT(GetRValue(square), 150);
    EXPECT_LT(GetGValue(square), 80);
    EXPECT_EQ(Narrow(form_.Preview()->status()), "4 points, x 0 to 10, y 0 to 10");

    // Asked again, the same window comes to the front.
    ::SendMessageW(form_.Handle(), WM_SYSCOMMAND, ::GetMenuItemID(system, items - 1), 0);
    EXPECT_EQ(PreviewWindow(), preview);
}

// The box's context menu keeps its edit items and ends with the preview.
TEST_F(Win32WindowTest, ShapePreviewFromTheBoxMenu) {
    std::vector<std::wstring> items;
    const UINT_PTR menu_timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND popup = ::FindWindowW(L"#32768", nullptr);
        if (popup == nullptr || !::IsWindowVisible(popup)) {
            return;
        }
        // The last item, then Enter, as the keyboard chooses it.
        ::PostMessageW(popup, WM_KEYDOWN, VK_UP, 0);
        ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    });
    RECT box{};
    ::GetWindowRect(form_.Memo1, &box);
    ::SendMessageW(form_.Memo1, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form_.Memo1),
                   MAKELPARAM(box.left + 20, box.top + 20));
    ::KillTimer(nullptr, menu_timer);
    HWND preview = PreviewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(::IsWindowVisible(preview));
}

// Hovering names a point's line, a click selects that line in the box, the
// caret's line highlights its point, and an edit redraws the preview.
TEST_F(Win32PreviewTest, ShapePreviewLinkedToTheBox) {
    ASSERT_NO_FATAL_FAILURE(
        ShowPreviewOf(Widen(std::string(kSquare) + "vert(5,null_result,0)\r\n")));
    Pump(300);
    EXPECT_EQ(Narrow(form_.Preview()->status()),
              "4 points, x 0 to 10, y 0 to 10; 1 line not drawn, the first line 5: "
              "vert(5,null_result,0)");

    const auto shape = ase2heat::shape::ShapeOfText(kSquare);
    const ase2heat::shape::ViewPoint third = form_.Preview()->view().ToView(shape.points[2]);
    const LPARAM at = MAKELPARAM(std::lround(third.x), std::lround(third.y));
    ::SendMessageW(preview_, WM_MOUSEMOVE, 0, at);
    EXPECT_EQ(Narrow(form_.Preview()->status()), "line 3: x 10, y 10");
    ::SendMessageW(preview_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(preview_, WM_LBUTTONUP, 0, at);
    DWORD start = 0;
    DWORD end = 0;
    ::SendMessageW(form_.Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(BoxText().substr(start, end - start), "vert(10,10,0)");
    EXPECT_EQ(form_.Preview()->highlighted(), std::optional<std::size_t>(2));

    ::SendMessageW(form_.Memo1, EM_SETSEL, 15, 15);  // in line 2
    EXPECT_EQ(form_.Preview()->highlighted(), std::optional<std::size_t>(1));

    ::SendMessageW(form_.Memo1, EM_SETSEL, ::GetWindowTextLengthW(form_.Memo1), -1);
    ::SendMessageW(form_.Memo1, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"vert(20,20,0)"));
    Pump(300);
    EXPECT_EQ(Narrow(form_.Preview()->status()).substr(0, 19), "5 points, x 0 to 20");
}

// A converted file draws each shape object in its own colour, the step
// between them as a dashed jump; hovering and the caret name the shape;
// an edit keeps each line's colour while its shape can be told.
TEST_F(Win32PreviewTest, ShapePreviewDrawsEachShapeInItsColour) {
    namespace style = ase2heat::shape::style;
    const std::string two = dir_ / "two.ase";
    WriteFileBytes(two,
                   "*GROUP \"Fences\" {\n*SHAPEOBJECT {\n*NODE_NAME \"Fence01\"\n*SHAPE_LINE 0 {\n"
                   "*SHAPE_VERTEX_KNOT 0 0 0 0\n*SHAPE_VERTEX_KNOT 1 100 0 0\n"
                   "*SHAPE_VERTEX_KNOT 2 100 100 0\n}\n}\n}\n*SHAPEOBJECT {\n"
                   "*NODE_NAME \"Helix\"\n*SHAPE_LINE 0 {\n*SHAPE_VERTEX_KNOT 0 0 200 0\n"
                   "*SHAPE_VERTEX_KNOT 1 100 200 0\n*SHAPE_VERTEX_KNOT 2 100 300 0\n}\n}\n");
    SendDrop(form_.Handle(), {two});
    ASSERT_NO_FATAL_FAILURE(ShowPreview());
    ::SendMessageW(form_.Memo1, EM_SETSEL, 0, 0);
    Pump(300);
    const ase2heat::shape::ShapeView view = form_.Preview()->view();
    const auto check = [&view](const Picture& picture, double x0, double y0, double x1, double y1,
                               const style::Colour& colour) {
        const auto a = view.ToView(x0, y0);
        const auto b = view.ToView(x1, y1);
        for (const double t : {0.2, 0.3, 0.7, 0.8}) {
            EXPECT_TRUE(picture.Coloured(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, colour))
                << x0 << "," << y0 << " to " << x1 << "," << y1 << " at " << t;
        }
    };
    const auto check_jump = [&view](const Picture& picture, double x0, double y0, double x1,
                                    double y1) {
        const auto a = view.ToView(x0, y0);
        const auto b = view.ToView(x1, y1);
        int faint = 0;
        int blank = 0;
        for (int i = 10; i <= 90; ++i) {
            const double x = a.x + (b.x - a.x) * i / 100;
            const double y = a.y + (b.y - a.y) * i / 100;
            for (const style::Colour& colour : style::kShapeColours) {
                EXPECT_FALSE(picture.Coloured(x, y, colour)) << i;
            }
            bool grey = false;
            bool white = true;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const COLORREF c = picture.At(x + dx, y + dy);
                    grey = grey || c == RGB(style::kJumpColour.red, style::kJumpColour.green,
                                            style::kJumpColour.blue);
                    white = white && c == RGB(255, 255, 255);
                }
            }
            faint += grey ? 1 : 0;
            blank += white ? 1 : 0;
        }
        EXPECT_GT(faint, 10);
        EXPECT_GT(blank, 5);  // dashed
    };
    {
        const Picture picture(preview_);
        if (const char* keep = std::getenv("ASE2HEAT_SCREENSHOT_DIR")) {
            picture.Save(std::string(keep) + "/win32_preview_colours.bmp");
        }
        check(picture, 0, 0, 100, 0, style::kShapeColours[0]);
        check(picture, 100, 0, 100, 100, style::kShapeColours[0]);
        check(picture, 0, 200, 100, 200, style::kShapeColours[1]);
        check(picture, 100, 200, 100, 300, style::kShapeColours[1]);
        check_jump(picture, 100, 100, 0, 200);
    }
    EXPECT_EQ(Narrow(form_.Preview()->status()).substr(0, 30), "Fence01 at the caret; 6 points");
    const ase2heat::shape::ViewPoint second = view.ToView(100, 200);
    ::SendMessageW(preview_, WM_MOUSEMOVE, 0,
                   MAKELPARAM(std::lround(second.x), std::lround(second.y)));
    EXPECT_EQ(Narrow(form_.Preview()->status()), "Helix, line 5: x 100, y 200");
    ::SendMessageW(preview_, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    const auto line5 = static_cast<WPARAM>(BoxText().find("vert(100,200,0)") + 2);
    ::SendMessageW(form_.Memo1, EM_SETSEL, line5, static_cast<LPARAM>(line5));
    EXPECT_EQ(Narrow(form_.Preview()->status()).substr(0, 28), "Helix at the caret; 6 points");

    // A line typed above them all is of no known shape; the rest keep
    // their colours, moved down a line.
    ::SendMessageW(form_.Memo1, EM_SETSEL, 0, 0);
    ::SendMessageW(form_.Memo1, EM_REPLACESEL, TRUE,
                   reinterpret_cast<LPARAM>(L"vert(50,-50,0)\r\n"));
    Pump(300);
    {
        const Picture picture(preview_);
        check(picture, 0, 0, 100, 0, style::kShapeColours[0]);
        check(picture, 0, 200, 100, 200, style::kShapeColours[1]);
        check_jump(picture, 100, 100, 0, 200);
    }
    const std::string status = Narrow(form_.Preview()->status());
    EXPECT_TRUE(status.ends_with("; 1 line of no known shape since an edit, drawn in one colour"))
        << status;

    // A box typed whole: one colour, as of old.
    ::SetWindowTextW(form_.Memo1, Widen(kSquare).c_str());
    Pump(300);
    const Picture square(preview_);
    const auto shape = ase2heat::shape::ShapeOfText(kSquare);
    const auto a = form_.Preview()->view().ToView(shape.points[0]);
    const auto b = form_.Preview()->view().ToView(shape.points[1]);
    EXPECT_TRUE(square.Coloured((a.x + b.x) / 2 - 10, a.y, style::kPathColour));
    EXPECT_EQ(Narrow(form_.Preview()->status()), "4 points, x 0 to 10, y 0 to 10");
}

// Puts text on the clipboard, as another program's copy would.
void CopyToClipboard(HWND owner, const std::wstring& text) {
    ASSERT_TRUE(::OpenClipboard(owner));
    ::EmptyClipboard();
    const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(::GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    ::SetClipboardData(CF_UNICODETEXT, memory);
    ::CloseClipboard();
}

// A paste, by Ctrl+V or the box menu's Paste, of lines ended otherwise
// than by CR LF: each line on a line of its own, as the Qt box shows it,
// and the preview draws every vertex of it.
struct Paste {
    const char* name;
    std::wstring pasted;
    bool keys;  // Ctrl+V, else WM_PASTE as the menu's Paste sends it
    std::wstring box;
    LRESULT lines;
    std::string status;
};

class Win32PasteTest : public Win32PreviewTest, public ::testing::WithParamInterface<Paste> {};

TEST_P(Win32PasteTest, APasteEndsItsLinesAsTheQtBoxDoes) {
    const Paste& paste = GetParam();
    ASSERT_NO_FATAL_FAILURE(ShowPreviewOf(L""));
    CopyToClipboard(form_.Handle(), paste.pasted);
    if (paste.keys) {
        ::SendMessageW(form_.Memo1, WM_CHAR, 0x16, 0);  // Ctrl+V
    } else {
        ::SendMessageW(form_.Memo1, WM_PASTE, 0, 0);
    }
    EXPECT_EQ(TextOf(form_.Memo1), paste.box);
    EXPECT_EQ(::SendMessageW(form_.Memo1, EM_GETLINECOUNT, 0, 0), paste.lines);
    Pump(300);
    EXPECT_EQ(Narrow(form_.Preview()->status()), paste.status);
}

// A lone CR or LF: the edit control would show the lines as one, and the
// preview draw its first vertex alone. Unicode's line and paragraph
// separators, which another program's copy may hold: the edit control
// would show them as glyphs within one line, and the preview's lines would
// then be other than the box's.
const std::wstring kLoneEnds =
    L"vert(1,1,0)\rvert(5,1,0)\rvert(5,4,0)\r\nvert(1,4,0)\nvert(1,2,0)\n\rvert(3,3,0)\r";
const std::wstring kLoneEndsInTheBox =
    L"vert(1,1,0)\r\nvert(5,1,0)\r\nvert(5,4,0)\r\nvert(1,4,0)\r\nvert(1,2,0)\r\n\r\n"
    L"vert(3,3,0)\r\n";
INSTANTIATE_TEST_SUITE_P(
    Pastes, Win32PasteTest,
    ::testing::Values(
        Paste{"LoneEndsByTheMenu", kLoneEnds, false, kLoneEndsInTheBox, 8,
              "6 points, x 1 to 5, y 1 to 4"},
        Paste{"LoneEndsByCtrlV", kLoneEnds, true, kLoneEndsInTheBox, 8,
              "6 points, x 1 to 5, y 1 to 4"},
        Paste{"UnicodesSeparators",
              L"vert(1,1,0)\u2028vert(5,1,0)\u2029vert(5,4,0)\r\nvert(1,4,0)\u2028\u2028", false,
              L"vert(1,1,0)\r\nvert(5,1,0)\r\nvert(5,4,0)\r\nvert(1,4,0)\r\n\r\n", 6,
              "4 points, x 1 to 5, y 1 to 4"}),
    [](const ::testing::TestParamInfo<Paste>& info) { return std::string(info.param.name); });

// Wheel notches over the preview at a client point, as Windows sends them:
// the pointer in screen coordinates.
void Wheel(HWND preview, POINT at, int notches) {
    ::ClientToScreen(preview, &at);
    ::SendMessageW(preview, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA * notches),
                   MAKELPARAM(at.x, at.y));
}

// Ninety notches into the square's bottom edge: the edge crosses the whole
// picture at the pointer's height and nothing turns red, however far past
// 32 bits the corners now lie.
TEST_F(Win32PreviewTest, ShapePreviewDeepZoomShowsTheEdge) {
    ASSERT_NO_FATAL_FAILURE(ShowPreviewOf(Widen(kSquare)));
    ::SendMessageW(form_.Memo1, EM_SETSEL, ::GetWindowTextLengthW(form_.Memo1), -1);
    Pump(300);
    const auto shape = ase2heat::shape::ShapeOfText(kSquare);
    const ase2heat::shape::ViewPoint a = form_.Preview()->view().ToView(shape.points[0]);
    const ase2heat::shape::ViewPoint b = form_.Preview()->view().ToView(shape.points[1]);
    const POINT at = {static_cast<LONG>(std::lround(a.x + (b.x - a.x) * 0.4)),
                      static_cast<LONG>(std::lround(a.y))};
    for (int notch = 0; notch < 90; ++notch) {
        Wheel(preview_, at, 1);
    }
    RECT client{};
    ::GetClientRect(preview_, &client);
    const Picture picture(preview_);
    for (const LONG x : {2L, client.right / 3, client.right - 3}) {
        EXPECT_TRUE(picture.Inked(x, at.y)) << x;
        EXPECT_EQ(picture.At(x, at.y - 8), RGB(255, 255, 255)) << x;
        EXPECT_EQ(picture.At(x, at.y + 8), RGB(255, 255, 255)) << x;
    }
    int red = 0;
    for (LONG y = 0; y < client.bottom; y += 3) {
        for (LONG x = 0; x < client.right; x += 3) {
            const COLORREF c = picture.At(x, y);
            red += GetRValue(c) > 150 && GetGValue(c) < 80 && GetBValue(c) < 80 ? 1 : 0;
        }
    }
    EXPECT_EQ(red, 0);
}

// Wheel notches already queued when one is handled make one zoom with it:
// a flick of the wheel costs one zoom and one pick, not one per notch.
TEST_F(Win32PreviewTest, ShapePreviewMergesQueuedWheelNotches) {
    ASSERT_NO_FATAL_FAILURE(ShowPreviewOf(Widen(kSquare)));
    Pump(300);
    const ase2heat::shape::ViewPoint a = form_.Preview()->view().ToView(0, 0);
    const ase2heat::shape::ViewPoint b = form_.Preview()->view().ToView(10, 0);
    POINT at = {static_cast<LONG>(std::lround(a.x)), static_cast<LONG>(std::lround(a.y))};
    ::ClientToScreen(preview_, &at);
    for (int notch = 0; notch < 3; ++notch) {
        ::PostMessageW(preview_, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
    }
    // Handled at once, before any message is pumped: the three queued with it.
    ::SendMessageW(preview_, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
    const ase2heat::shape::ViewPoint a4 = form_.Preview()->view().ToView(0, 0);
    const ase2heat::shape::ViewPoint b4 = form_.Preview()->view().ToView(10, 0);
    EXPECT_NEAR((b4.x - a4.x) / (b.x - a.x), std::pow(1.25, 4), 1e-9);
    Pump(100);
    EXPECT_NEAR(form_.Preview()->view().ToView(10, 0).x - form_.Preview()->view().ToView(0, 0).x,
                b4.x - a4.x, 1e-9);
}

// A Browse fits the new file's shape whole, however the last one was
// zoomed; an edit in the box keeps the view.
TEST_F(Win32PreviewTest, ShapePreviewFitsANewFile) {
    ASSERT_NO_FATAL_FAILURE(ShowPreviewOf(Widen(kSquare)));
    Pump(300);
    for (int notch = 0; notch < 12; ++notch) {
        Wheel(preview_, {30, 40}, 1);
    }
    const ase2heat::shape::ViewPoint zoomed = form_.Preview()->view().ToView(10, 10);
    ::SendMessageW(form_.Memo1, EM_SETSEL, ::GetWindowTextLengthW(form_.Memo1), -1);
    ::SendMessageW(form_.Memo1, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"vert(5,5,0)"));
    Pump(300);
    EXPECT_EQ(Narrow(form_.Preview()->status()).substr(0, 8), "5 points");
    EXPECT_EQ(form_.Preview()->view().ToView(10, 10).x, zoomed.x);
    EXPECT_EQ(form_.Preview()->view().ToView(10, 10).y, zoomed.y);

    Browse(track_);
    Pump(300);
    const auto track = ase2heat::shape::ShapeOfText(BoxText());
    ASSERT_EQ(track.points.size(), 6u);
    RECT client{};
    ::GetClientRect(preview_, &client);
    double left = client.right;
    double right = 0;
    for (const auto& p : track.points) {
        const ase2heat::shape::ViewPoint v = form_.Preview()->view().ToView(p);
        EXPECT_TRUE(v.x >= 0 && v.x <= client.right && v.y >= 0 && v.y <= client.bottom)
            << v.x << "," << v.y;
        left = std::min(left, v.x);
        right = std::max(right, v.x);
    }
    // Fitted, not merely inside: the shape spans the picture one way.
    EXPECT_GT(right - left, client.right / 2);
}

// Lines "vert(X,Y,0)" for i from `from` to `to`, x = i % 1000 and y =
// i / 1000, each ended as end says: a box of a million characters from 80,000.
std::wstring GridLines(int from, int to, const std::wstring& end = L"\r\n") {
    std::wstring text;
    for (int i = from; i < to; ++i) {
        text += Widen("vert(" + std::to_string(i % 1000) + "," + std::to_string(i / 1000) + ",0)") +
                end;
    }
    return text;
}

// The preview's status line once it starts with start, or after 20 s.
std::string StatusOnceItShows(TForm1& form, const std::wstring& start) {
    for (int waited = 0; waited < 20000 && form.Preview()->status().rfind(start, 0) != 0;
         waited += 50) {
        Pump(50);
    }
    return Narrow(form.Preview()->status());
}

// A box of over a million characters is read a slice at a time between
// messages, straight from the edit control, and drawn whole; an edit while
// it is read starts the reading again, so the shape is the box's last.
TEST_F(Win32PreviewTest, ShapePreviewReadsALargeBoxInSlices) {
    const std::wstring text = GridLines(0, 80000);
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    ASSERT_NO_FATAL_FAILURE(ShowPreviewOf(text));
    EXPECT_EQ(StatusOnceItShows(form_, L"80000"), "80000 points, x 0 to 999, y 0 to 79");

    form_.Preview()->FitNextShape();
    ::SendMessageW(form_.Memo1, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageW(form_.Memo1, EM_SETSEL, ::GetWindowTextLengthW(form_.Memo1), -1);
    ::SendMessageW(form_.Memo1, EM_REPLACESEL, TRUE,
                   reinterpret_cast<LPARAM>(L"vert(-5,90,0)\r\n"));
    EXPECT_EQ(StatusOnceItShows(form_, L"80001"), "80001 points, x -5 to 999, y 0 to 90");
}

// Closed (hidden) at any moment of a large box's reading, by slices, then
// by the worker, then the worker's drawing, and opened again: the reading
// ends with the box's shape all the same.
TEST_F(Win32PreviewTest, ShapePreviewClosedWhileALargeBoxIsReadOrDrawn) {
    ASSERT_NO_FATAL_FAILURE(ShowPreviewOf(GridLines(0, 80000)));
    for (const int ms : {0, 10, 50, 200, 600}) {
        Pump(ms);
        ::SendMessageW(preview_, WM_CLOSE, 0, 0);
        EXPECT_FALSE(::IsWindowVisible(preview_)) << ms;
        Pump(100);
        ASSERT_NO_FATAL_FAILURE(ShowPreview());
    }
    EXPECT_EQ(StatusOnceItShows(form_, L"80000"), "80000 points, x 0 to 999, y 0 to 79");
}

// A window that goes while its preview reads or draws a large box takes
// the preview with it, whatever its worker was doing.
TEST_F(Win32PreviewTest, ShapePreviewGoesWithItsWindowWhileALargeBoxIsRead) {
    const std::wstring text = GridLines(0, 80000);
    for (const int ms : {0, 50, 400}) {
        {
            TForm1 form(::GetModuleHandleW(nullptr));
            form.Show(SW_SHOWNOACTIVATE);
            ::SetWindowTextW(form.Memo1, text.c_str());
            form.ShowShapePreview();
            ASSERT_NE(PreviewWindow(), nullptr) << ms;
            Pump(ms);
        }
        Pump(50);
        EXPECT_EQ(PreviewWindow(), nullptr) << ms;
    }
}

// A text set whole (WM_SETTEXT, which a multiline edit control does not
// report with EN_CHANGE) while a large box is read, even one of the same
// length, starts the reading again: the shape is the box's last.
TEST_F(Win32PreviewTest, ShapePreviewReadsATextSetWhileALargeBoxIsRead) {
    const std::wstring rest = GridLines(1, 80000);
    ASSERT_GT(rest.size(), std::size_t{1} << 20);
    ASSERT_NO_FATAL_FAILURE(ShowPreviewOf(L"vert(-1,0,0)\r\n" + rest));
    ::SendMessageW(form_.Memo1, WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>((L"vert(-9,0,0)\r\n" + rest).c_str()));
    EXPECT_EQ(StatusOnceItShows(form_, L"80000"), "80000 points, x -9 to 999, y 0 to 79");
}

// A line separator (U+2028) in the box is read as a line break, two bytes
// for one character: a large box read a slice at a time still reads every
// character, once. (Each ends a line of the edit control too: it does not
// take the separator for a break, and a line of a million characters is
// more than it can lay out.)
TEST_F(Win32PreviewTest, ShapePreviewReadsLineSeparatorsInALargeBox) {
    const std::wstring text = GridLines(0, 80000, L"\u2028\r\n");
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    ASSERT_NO_FATAL_FAILURE(ShowPreviewOf(text));
    EXPECT_EQ(StatusOnceItShows(form_, L"80000"), "80000 points, x 0 to 999, y 0 to 79");
}
}  // namespace
