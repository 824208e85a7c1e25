// The Win32 window driven as a user drives it: real button clicks, the
// real common dialogs found, filled in and accepted, the real error box
// read and closed, a real drop message.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dialog_driver.hpp"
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

struct Report {
    std::string caption;
    std::string text;
    bool shown = false;
};

// Reads the error box that the command opens and closes it with OK.
void ReadErrorBox(Report& report) {
    WhenDialog(DialogKind::kMessage, [&report](HWND box) {
        // A message box shows its text in the static control 0xFFFF.
        report = {Narrow(TextOf(box)), Narrow(TextOf(::GetDlgItem(box, 0xFFFF))), true};
        Press(box, IDOK);
    });
}

RECT PlaceIn(HWND control, HWND window) {
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// What the shell hands a window when files are dropped on it.
HDROP MakeDrop(const std::vector<std::string>& paths) {
    std::wstring names;
    for (const std::string& path : paths) {
        names += Widen(path) + L'\0';
    }
    names += L'\0';
    const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
                names.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

class Win32WindowTest : public ::testing::Test {
  protected:
    Win32WindowTest() : form_(::GetModuleHandleW(nullptr)) {
        form_.Show(SW_SHOWNOACTIVATE);
        WriteFileBytes(track_, ReadFileBytes(ase2heat::testing::ExamplePath("track.ase")));
    }

    void TearDown() override {
        EXPECT_TRUE(expected_dialogs.empty()) << "an expected dialog never opened";
        expected_dialogs.clear();
        ::KillTimer(nullptr, timer);
        timer = 0;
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

    WriteFileBytes(dir_ / "none.ase", "*3DSMAX_ASCIIEXPORT\t200\r\n");
    Browse(dir_ / "none.ase");
    EXPECT_EQ(BoxText(), "");
    EXPECT_EQ(Count(), "0");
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
    ::SendMessageW(form_.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({track_})), 0);
    EXPECT_EQ(BoxText(), track_text_);
    EXPECT_EQ(Count(), "6");

    // Several files at once are refused.
    ::SetWindowTextW(form_.Memo1, L"kept");
    ::SendMessageW(form_.Handle(), WM_DROPFILES,
                   reinterpret_cast<WPARAM>(MakeDrop({track_, track_})), 0);
    EXPECT_EQ(BoxText(), "kept");

    Report report;
    ReadErrorBox(report);
    ::SendMessageW(form_.Handle(), WM_DROPFILES,
                   reinterpret_cast<WPARAM>(MakeDrop({dir_ / "missing.ase"})), 0);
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

}  // namespace
