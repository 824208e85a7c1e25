// The export loop in the Win32 window, driven as a user drives it: the
// file converted is written again and the box follows it; typing in the
// box keeps it until F5; Ctrl+S saves again; a file named on the command
// line opens as Browse opens it. The follower settles in a short time
// here, so that no test waits longer than a moment for an export.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialog_driver.hpp"
#include "export_loop.hpp"
#include "export_loop_files.hpp"
#include "shape_view.hpp"
#include "test_files.hpp"
#include "tform1.hpp"
#include "wide_text.hpp"

namespace {

using ase2heat::native::Narrow;
using ase2heat::testing::kScene;
using ase2heat::testing::kSceneText;
using ase2heat::testing::kTrack;
using ase2heat::testing::kTrackText;
constexpr ase2heat::ui::FollowTiming kQuick = ase2heat::testing::kQuickFollowing;
using ase2heat::testing::ReadFileBytes;
using ase2heat::testing::WriteFileBytes;
using namespace ase2heat::testing::win32;
using namespace std::chrono_literals;
using namespace std::string_literals;

// How long a test waits at most for the box to follow, under wine and load.
constexpr DWORD kFollowMs = 15000;

// Runs the window's messages until done holds, for at most milliseconds.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = kFollowMs) {
    const DWORD until = ::GetTickCount() + milliseconds;
    while (!done()) {
        if (::GetTickCount() > until) {
            return false;
        }
        Pump(10);
    }
    return true;
}

// A new export's fill slowed down to a line at a time, a moment apart, so
// that a test can act in its middle.
constexpr ase2heat::ui::FillPacing kSlowFill{.lines = 1, .pause = 150ms};

// The lines of count copies of scene, one after another.
std::string Copies(const std::string& scene, int count) {
    std::string copies;
    for (int i = 0; i < count; ++i) {
        copies += scene;
    }
    return copies;
}

void CopyToClipboard(HWND owner, const std::wstring& text) {
    ASSERT_TRUE(::OpenClipboard(owner));
    ::EmptyClipboard();
    const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::copy(text.c_str(), text.c_str() + text.size() + 1,
              static_cast<wchar_t*>(::GlobalLock(memory)));
    ::GlobalUnlock(memory);
    ::SetClipboardData(CF_UNICODETEXT, memory);
    ::CloseClipboard();
}

class Win32ExportLoopTest : public ::testing::Test {
  protected:
    Win32ExportLoopTest() : form_(::GetModuleHandleW(nullptr)) {
        form_.SetFollowTiming(kQuick);
        form_.Show(SW_SHOWNOACTIVATE);
        WriteFileBytes(export_, kScene);
    }

    void TearDown() override {
        EXPECT_TRUE(expected_dialogs.empty()) << "an expected dialog never opened";
        expected_dialogs.clear();
        ::KillTimer(nullptr, timer);
        timer = 0;
    }

    void Browse(const std::string& name) {
        ChooseInDialog(name);
        ::SendMessageW(form_.SpeedButton2, BM_CLICK, 0, 0);
    }

    // Keys as the box gets them: typed text, F5, Ctrl+S.
    void Type(const std::string& text) {
        ::SendMessageW(form_.Memo1, EM_SETSEL, ::GetWindowTextLengthW(form_.Memo1), -1);
        for (const char c : text) {
            ::SendMessageW(form_.Memo1, WM_CHAR, static_cast<WPARAM>(c), 0);
        }
    }
    void F5() {
        ::SendMessageW(form_.Memo1, WM_KEYDOWN, VK_F5, 0);
        ::SendMessageW(form_.Memo1, WM_KEYUP, VK_F5, 0);
    }
    void CtrlS() {
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        ::SetKeyboardState(keys);
        ::SendMessageW(form_.Memo1, WM_KEYDOWN, 'S', 0);
        ::SendMessageW(form_.Memo1, WM_CHAR, 0x13, 0);
        ::SendMessageW(form_.Memo1, WM_KEYUP, 'S', 0);
        keys[VK_CONTROL] = 0;
        ::SetKeyboardState(keys);
    }

    // Whether the box is being filled by a new export: read-only meanwhile.
    bool Filling() { return (::GetWindowLongPtrW(form_.Memo1, GWL_STYLE) & ES_READONLY) != 0; }
    // Browse of export_, then export_ written with written, until the box
    // is being filled with it.
    void FillingWith(const std::string& written) {
        form_.SetFillPacing(kSlowFill);
        Browse(export_);
        WriteFileBytes(export_, written);
        ASSERT_TRUE(PumpUntil([&] { return Filling(); }));
    }

    // from renamed over the file followed, as an exporter that writes a
    // new file and renames it into place does: false when refused.
    bool RenameOverExport(const std::string& from) {
        return ::MoveFileExW(ase2heat::native::Widen(from).c_str(),
                             ase2heat::native::Widen(export_).c_str(),
                             MOVEFILE_REPLACE_EXISTING) != FALSE;
    }

    std::string BoxText() { return Narrow(TextOf(form_.Memo1)); }
    std::string Count() { return Narrow(TextOf(form_.Label3)); }
    bool NoticeShown() { return ::IsWindowVisible(form_.Label4) != FALSE; }
    std::string Notice() { return Narrow(TextOf(form_.Label4)); }

    ase2heat::testing::TempDir dir_;
    const std::string export_ = dir_ / "track.ase";
    TForm1 form_;
};

// Written in place, replaced by a rename, removed and made again: each time
// the box gets the new lines and the count once the file settles, however
// the window opened it.
TEST_F(Win32ExportLoopTest, TheBoxFollowsTheFile) {
    for (const std::string opened : {"browse", "command line"}) {
        SCOPED_TRACE(opened);
        WriteFileBytes(export_, kScene);
        if (opened == "browse") {
            Browse(export_);
        } else {
            form_.OpenFromCommandLine({export_});
        }
        ASSERT_EQ(BoxText(), kSceneText);
        EXPECT_EQ(Count(), "11");

        WriteFileBytes(export_, kTrack);
        EXPECT_TRUE(PumpUntil([&] { return BoxText() == kTrackText; }));
        EXPECT_EQ(Count(), "6");
        EXPECT_FALSE(NoticeShown());

        const std::string other = dir_ / "next.ase";
        WriteFileBytes(other, kScene);
        ASSERT_TRUE(RenameOverExport(other));
        EXPECT_TRUE(PumpUntil([&] { return BoxText() == kSceneText; }));

        std::filesystem::remove(export_);
        Pump(200);
        EXPECT_EQ(BoxText(), kSceneText);
        WriteFileBytes(export_, kTrack);
        EXPECT_TRUE(PumpUntil([&] { return BoxText() == kTrackText; }));
    }
}

// An exporter that saves by renaming a new export over the file, again as
// soon as the box has followed the last one: Windows (and wine) refuse such
// a rename while any program holds the file open, however it shares it,
// so nothing of the window's may hold it then: not a reading of its shapes
// for Shapes..., not a look. The exports are of some size, so that a
// reading begun as the box fills is still under way as the next comes.
TEST_F(Win32ExportLoopTest, ARenameAsSoonAsTheBoxFollowedIsNeverRefused) {
    std::string tracks;
    std::string scenes;
    for (int i = 0; i < 400; ++i) {
        tracks += kTrack;
        scenes += kScene;
    }
    Browse(export_);
    const std::string next = dir_ / "next.ase";
    for (int i = 0; i < 10; ++i) {
        const bool track = i % 2 == 0;
        WriteFileBytes(next, track ? tracks : scenes);
        ASSERT_TRUE(RenameOverExport(next)) << "export " << i << ": error " << ::GetLastError();
        // Each message handled alone, so that the next export comes the
        // moment the box holds this one's count.
        const std::string count = track ? "2400" : "4400";
        const DWORD until = ::GetTickCount() + kFollowMs;
        while (Count() != count && ::GetTickCount() < until) {
            MSG message;
            if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            } else {
                ::Sleep(1);
            }
        }
        ASSERT_EQ(Count(), count) << "export " << i;
    }
}

// A large export converted by Browse and by F5, then exports renamed over
// it one after another from another thread while the follower looks at it
// every millisecond: none is refused (a read may refuse one while it
// reads, as Windows refuses to replace an open file, but nothing holds the
// file once read), and F5 then takes the last whole.
TEST_F(Win32ExportLoopTest, ARenameOnceTheWindowHasReadTheFileIsNeverRefused) {
    std::string big;
    for (int i = 0; i < 4000; ++i) {
        big += kTrack;
    }
    WriteFileBytes(export_, big);
    form_.SetFollowTiming({.settling = 60000ms, .polling = 1ms});
    Browse(export_);
    F5();
    ASSERT_EQ(Count(), "24000");
    std::atomic<bool> done{false};
    int renamed = 0;
    int refused = 0;
    DWORD error = 0;
    std::thread exporter([&] {
        const std::wstring next = ase2heat::native::Widen(dir_ / "next.ase");
        const std::wstring followed = ase2heat::native::Widen(export_);
        while (!done) {
            WriteFileBytes(dir_ / "next.ase", big);
            if (::MoveFileExW(next.c_str(), followed.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                ++renamed;
            } else {
                error = ::GetLastError();
                ++refused;
            }
            ::Sleep(5);
        }
    });
    Pump(3000);
    done = true;
    exporter.join();
    EXPECT_EQ(refused, 0) << "of " << renamed + refused << " renames; error " << error;
    EXPECT_GT(renamed, 0);
    ::SetWindowTextW(form_.Memo1, L"");
    F5();
    EXPECT_EQ(Count(), "24000");
    EXPECT_EQ(BoxText().size(), kTrackText.size() * 4000);
}

// Two windows following one file: each export renamed over it goes
// through (neither window holds it), and both follow it.
TEST_F(Win32ExportLoopTest, TwoWindowsOnOneFileBothFollowIt) {
    TForm1 other(::GetModuleHandleW(nullptr));
    other.SetFollowTiming(kQuick);
    other.Show(SW_SHOWNOACTIVATE);
    other.OpenFromCommandLine({export_});
    Browse(export_);
    const std::string next = dir_ / "next.ase";
    for (int i = 0; i < 6; ++i) {
        const bool track = i % 2 == 0;
        WriteFileBytes(next, track ? kTrack : kScene);
        ASSERT_TRUE(RenameOverExport(next)) << "export " << i << ": error " << ::GetLastError();
        const std::string text = track ? kTrackText : kSceneText;
        EXPECT_TRUE(PumpUntil([&] {
            return BoxText() == text && Narrow(TextOf(other.Memo1)) == text;
        })) << "export "
            << i;
    }
}

// Looked at every millisecond, and never read (it never holds still that
// long): each of many exports renamed over the file goes through.
TEST_F(Win32ExportLoopTest, LookingAtTheFileNeverRefusesARename) {
    form_.SetFollowTiming({.settling = 60000ms, .polling = 1ms});
    Browse(export_);
    const std::string next = dir_ / "next.ase";
    int refused = 0;
    DWORD error = 0;
    for (int i = 0; i < 1000; ++i) {
        WriteFileBytes(next, i % 2 == 0 ? kTrack : kScene);
        if (!RenameOverExport(next)) {
            error = ::GetLastError();
            ++refused;
            std::filesystem::remove(next);
        }
    }
    EXPECT_EQ(refused, 0) << "of 1000 renames; error " << error;
}

// A slow writer: the export grows in pieces a moment apart, and the box
// never shows part of it, only the whole once it holds still.
TEST_F(Win32ExportLoopTest, ASlowWriteIsTakenWhole) {
    form_.SetFollowTiming({.settling = 500ms, .polling = 10ms});
    Browse(export_);
    ASSERT_EQ(BoxText(), kSceneText);
    {
        std::ofstream out(export_, std::ios::binary | std::ios::trunc);
        const std::size_t piece = kTrack.size() / 8 + 1;
        for (std::size_t at = 0; at < kTrack.size(); at += piece) {
            out.write(kTrack.data() + at,
                      static_cast<std::streamsize>(std::min(piece, kTrack.size() - at)));
            out.flush();
            Pump(40);
            EXPECT_EQ(BoxText(), kSceneText);
        }
    }
    EXPECT_TRUE(PumpUntil([&] { return BoxText() == kTrackText; }));
}

// Typing in the box keeps it: the notice under the title says the file
// changed, no box pops up, and F5 takes the new lines.
TEST_F(Win32ExportLoopTest, EditsAreKeptUntilF5) {
    Browse(export_);
    EXPECT_FALSE(NoticeShown());
    Type("vert(1,2,0)");
    const std::string edited = kSceneText + "vert(1,2,0)";
    ASSERT_EQ(BoxText(), edited);

    WriteFileBytes(export_, kTrack);
    ASSERT_TRUE(PumpUntil([&] { return NoticeShown(); }));
    EXPECT_EQ(Notice(), ase2heat::ui::kExportChangedNotice);
    RECT place{};
    ::GetWindowRect(form_.Label4, &place);
    ::MapWindowPoints(HWND_DESKTOP, form_.Handle(), reinterpret_cast<POINT*>(&place), 2);
    const UINT dpi = ::GetDpiForWindow(form_.Handle());
    EXPECT_EQ(place.left, ::MulDiv(8, static_cast<int>(dpi), 96));
    EXPECT_EQ(place.top, ::MulDiv(34, static_cast<int>(dpi), 96));
    EXPECT_EQ(BoxText(), edited);
    EXPECT_EQ(Count(), "11");
    EXPECT_EQ(ShownDialog(DialogKind::kMessage), nullptr);

    F5();
    EXPECT_EQ(BoxText(), kTrackText);
    EXPECT_EQ(Count(), "6");
    EXPECT_FALSE(NoticeShown());

    WriteFileBytes(export_, kScene);
    EXPECT_TRUE(PumpUntil([&] { return BoxText() == kSceneText; }));
}

// An export that never holds still: after a few settling times the notice
// says so and how to take it now; once it stops, the box follows and the
// notice goes.
TEST_F(Win32ExportLoopTest, AnExportThatNeverSettlesIsSaid) {
    Browse(export_);
    const DWORD until = ::GetTickCount() + kFollowMs;
    for (std::size_t i = 0; !NoticeShown() && ::GetTickCount() < until; ++i) {
        WriteFileBytes(export_, kScene + std::string(i % 7, ' '));
        Pump(10);
    }
    EXPECT_EQ(Notice(), ase2heat::ui::kStillWrittenNotice);
    EXPECT_EQ(BoxText(), kSceneText);
    WriteFileBytes(export_, kTrack);
    EXPECT_TRUE(PumpUntil([&] { return BoxText() == kTrackText; }));
    EXPECT_FALSE(NoticeShown());
}

// An export its writer holds open, unshared, for longer than the notice
// waits for one that never holds still: the same notice, after the same
// time; once the writer lets go, the box follows and the notice goes.
TEST_F(Win32ExportLoopTest, AnExportItsWriterHoldsIsSaidStillWritten) {
    Browse(export_);
    WriteFileBytes(export_, kTrack);
    const HANDLE writer = ::CreateFileW(ase2heat::native::Widen(export_).c_str(), GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const DWORD held = ::GetTickCount();
    const bool said = PumpUntil([&] { return NoticeShown(); });
    const DWORD waited = ::GetTickCount() - held;
    ::CloseHandle(writer);
    ASSERT_TRUE(said);
    EXPECT_EQ(Notice(), ase2heat::ui::kStillWrittenNotice);
    EXPECT_GE(waited, static_cast<DWORD>(kQuick.settling.count() *
                                         ase2heat::ui::FollowTiming::kStillWrittenSettlings));
    EXPECT_EQ(BoxText(), kSceneText);
    EXPECT_TRUE(PumpUntil([&] { return BoxText() == kTrackText; }));
    EXPECT_FALSE(NoticeShown());
}

// F5 converts the followed file now, without waiting for it to settle; a
// file gone is reported as Browse reports it and the box kept. With
// nothing followed F5 does nothing.
TEST_F(Win32ExportLoopTest, F5ConvertsAgainNow) {
    form_.SetFollowTiming({.settling = 60000ms, .polling = 10ms});
    ::SetWindowTextW(form_.Memo1, L"typed");
    F5();
    EXPECT_EQ(BoxText(), "typed");

    Browse(export_);
    WriteFileBytes(export_, kTrack);
    F5();
    EXPECT_EQ(BoxText(), kTrackText);
    EXPECT_EQ(Count(), "6");

    // Removed while open, a file would stay in its folder until the last
    // handle closes; nothing of the window's holds it now.
    std::filesystem::remove(export_);
    ASSERT_TRUE(PumpUntil([&] { return !std::filesystem::exists(export_); }));
    Report report;
    ReadErrorBox(report);
    F5();
    EXPECT_TRUE(report.shown);
    EXPECT_EQ(report.text, "File not found.");
    EXPECT_EQ(BoxText(), kTrackText);
}

// Ctrl+S before any Save As is Save As; after one, it writes the box again
// to the file Save As wrote (".txt" added once), and its failures show the
// same error box.
TEST_F(Win32ExportLoopTest, CtrlSSavesAgain) {
    Browse(export_);
    const std::string out = dir_ / "out";
    ChooseInDialog(out);
    CtrlS();
    ASSERT_TRUE(std::filesystem::exists(out + ".txt"));
    EXPECT_EQ(ReadFileBytes(out + ".txt"), kSceneText);

    Type("vert(1,2,0)");
    CtrlS();
    EXPECT_EQ(ShownDialog(DialogKind::kFile), nullptr);
    EXPECT_EQ(ReadFileBytes(out + ".txt"), kSceneText + "vert(1,2,0)");
    EXPECT_FALSE(std::filesystem::exists(out + ".txt.txt"));
    EXPECT_EQ(BoxText(), kSceneText + "vert(1,2,0)");

    const std::string named = dir_ / "named.txt";
    ChooseInDialog(named);
    ::SendMessageW(form_.SpeedButton1, BM_CLICK, 0, 0);
    ::SetWindowTextW(form_.Memo1, L"vert(3,4,0)");
    CtrlS();
    EXPECT_EQ(ReadFileBytes(named + ".txt"), "vert(3,4,0)");
    EXPECT_EQ(ReadFileBytes(out + ".txt"), kSceneText + "vert(1,2,0)");
    EXPECT_EQ(ase2heat::testing::EntryCount(dir_.path()), 3);

    std::filesystem::remove(named + ".txt");
    std::filesystem::create_directory(named + ".txt");
    Report again;
    ReadErrorBox(again);
    CtrlS();
    Report save_as;
    ReadErrorBox(save_as);
    ChooseInDialog(named);
    ::SendMessageW(form_.SpeedButton1, BM_CLICK, 0, 0);
    EXPECT_TRUE(again.shown);
    EXPECT_TRUE(save_as.shown);
    EXPECT_EQ(again.text, save_as.text);
    EXPECT_EQ(again.caption, save_as.caption);
}

// The preview keeps the view the user chose when the file is written
// again.
TEST_F(Win32ExportLoopTest, ThePreviewKeepsItsView) {
    Browse(export_);
    form_.ShowShapePreview();
    HWND preview = ::FindWindowW(L"ShapePreview", nullptr);
    ASSERT_NE(preview, nullptr);
    // The status line tells the points, after the caret's shape when the
    // caret is on a shape's line ("Racing line at the caret; 11 points").
    const auto tells_points = [this](const std::string& points) {
        const std::string status = Narrow(form_.Preview()->status());
        return status.starts_with(points + " points") ||
               status.find(" at the caret; " + points + " points") != std::string::npos;
    };
    ASSERT_TRUE(PumpUntil([&] { return tells_points("11"); })) << Narrow(form_.Preview()->status());
    for (int notch = 0; notch < 6; ++notch) {
        POINT at = {30, 40};
        ::ClientToScreen(preview, &at);
        ::SendMessageW(preview, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
    }
    Pump(100);
    const ase2heat::shape::ViewPoint zoomed = form_.Preview()->view().ToView(10, 10);

    WriteFileBytes(export_, kTrack);
    ASSERT_TRUE(PumpUntil([&] { return tells_points("6"); })) << Narrow(form_.Preview()->status());
    EXPECT_EQ(form_.Preview()->view().ToView(10, 10).x, zoomed.x);
    EXPECT_EQ(form_.Preview()->view().ToView(10, 10).y, zoomed.y);
}

// A new export's shapes are the preview's, as Browse's are: each drawn and
// named by the new export's names, even where its lines are the same as
// before.
TEST_F(Win32ExportLoopTest, ThePreviewTakesTheNewExportsShapes) {
    Browse(export_);
    form_.ShowShapePreview();
    ASSERT_NE(::FindWindowW(L"ShapePreview", nullptr), nullptr);
    // The status line once the caret is on the pit lane's first line.
    const auto at_pit = [this] {
        const auto line = static_cast<WPARAM>(BoxText().find("vert(-40.0000"));
        ::SendMessageW(form_.Memo1, EM_SETSEL, line, static_cast<LPARAM>(line));
        return Narrow(form_.Preview()->status());
    };
    ASSERT_TRUE(PumpUntil([&] { return at_pit().rfind("Pit lane at the caret", 0) == 0; }))
        << at_pit();

    WriteFileBytes(export_, ase2heat::testing::Renamed(kScene, "\"Pit lane\"", "\"Pit road\""));
    EXPECT_TRUE(PumpUntil([&] { return at_pit().rfind("Pit road at the caret", 0) == 0; }))
        << at_pit();
    EXPECT_EQ(BoxText(), kSceneText);
}

// A file named on the command line is converted as Browse converts a
// chosen file, and its errors reported the same way.
TEST_F(Win32ExportLoopTest, TheCommandLineOpensAsBrowse) {
    form_.OpenFromCommandLine({export_});
    EXPECT_EQ(BoxText(), kSceneText);
    EXPECT_EQ(Count(), "11");

    Report report;
    ReadErrorBox(report);
    form_.OpenFromCommandLine({dir_ / "missing.ase"});
    EXPECT_TRUE(report.shown);
    EXPECT_EQ(report.text, "File not found.");

    Report two;
    ReadErrorBox(two);
    form_.OpenFromCommandLine({export_, export_});
    EXPECT_TRUE(two.shown);
    EXPECT_EQ(two.text, "Only one file can be opened at a time.");
}

// A large export goes into the box in pieces, the box read-only until the
// last, and ends as Browse of the same file leaves it: the same text, the
// count shown only at the end, nothing to undo, the caret at the start.
TEST_F(Win32ExportLoopTest, ANewExportFillsInPiecesAsBrowseFills) {
    const std::string written = Copies(kTrack, 700);
    form_.SetFillPacing({.lines = 100});
    Browse(export_);
    WriteFileBytes(export_, written);
    ASSERT_TRUE(PumpUntil([&] { return Filling(); }));
    EXPECT_EQ(Count(), "11");
    const std::string part = BoxText();
    ASSERT_TRUE(PumpUntil([&] { return !Filling(); }));
    const std::string filled = BoxText();
    EXPECT_LT(part.size(), filled.size());
    EXPECT_EQ(Count(), "4200");
    EXPECT_EQ(::SendMessageW(form_.Memo1, EM_GETMODIFY, 0, 0), 0);
    EXPECT_EQ(::SendMessageW(form_.Memo1, EM_CANUNDO, 0, 0), 0);

    const std::string browsed = dir_ / "browsed.ase";
    WriteFileBytes(browsed, written);
    Browse(browsed);
    EXPECT_EQ(BoxText(), filled);
    EXPECT_EQ(Count(), "4200");
}

// What the user types, pastes or undoes while a new export fills the box
// is refused, not mixed into the new lines nor lost behind them; the box
// takes edits again once filled.
TEST_F(Win32ExportLoopTest, TypingWhileFillingIsRefused) {
    form_.SetFillPacing(kSlowFill);
    Browse(export_);
    WriteFileBytes(export_, kTrack);
    ASSERT_TRUE(PumpUntil([&] {
        const std::string box = BoxText();
        return !box.empty() && box.size() < kTrackText.size() && kTrackText.starts_with(box);
    }));
    Type("vert(9,9,0)");
    CopyToClipboard(form_.Handle(), L"vert(8,8,0)");
    ::SendMessageW(form_.Memo1, WM_PASTE, 0, 0);
    ::SendMessageW(form_.Memo1, EM_UNDO, 0, 0);
    ::SendMessageW(form_.Memo1, EM_SETSEL, 0, -1);
    ::SendMessageW(form_.Memo1, WM_CLEAR, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Count() == "6"; }));
    EXPECT_FALSE(Filling());
    EXPECT_EQ(BoxText(), kTrackText);
    Type("vert(1,2,0)");
    EXPECT_EQ(BoxText(), kTrackText + "vert(1,2,0)");
}

// The edit control's own messages, sent straight to it while a new export
// fills the box (keys as characters, Delete, cut, clear, paste, undo of
// either kind): none changes it, and once filled nothing is left to undo.
TEST_F(Win32ExportLoopTest, TheBoxsOwnMessagesWhileFillingChangeNothing) {
    FillingWith(kTrack);
    ASSERT_TRUE(PumpUntil([&] { return !BoxText().empty(); }));
    CopyToClipboard(form_.Handle(), L"vert(8,8,0)");
    struct Sent {
        UINT message;
        WPARAM wparam;
    };
    for (const Sent sent :
         {Sent{WM_CHAR, 'x'}, Sent{WM_CHAR, '\r'}, Sent{WM_CHAR, 0x08}, Sent{WM_CHAR, 0x16},
          Sent{WM_CHAR, 0x18}, Sent{WM_CHAR, 0x1a}, Sent{WM_KEYDOWN, VK_DELETE},
          Sent{WM_KEYDOWN, VK_BACK}, Sent{WM_CUT, 0}, Sent{WM_CLEAR, 0}, Sent{WM_PASTE, 0},
          Sent{WM_UNDO, 0}, Sent{EM_UNDO, 0}}) {
        SCOPED_TRACE(sent.message);
        SCOPED_TRACE(sent.wparam);
        ASSERT_TRUE(Filling());
        const std::string before = BoxText();
        ::SendMessageW(form_.Memo1, EM_SETSEL, 0, -1);
        ::SendMessageW(form_.Memo1, sent.message, sent.wparam, 0);
        EXPECT_EQ(BoxText(), before);
    }
    ASSERT_TRUE(PumpUntil([&] { return Count() == "6"; }));
    EXPECT_FALSE(Filling());
    EXPECT_EQ(BoxText(), kTrackText);
    EXPECT_EQ(::SendMessageW(form_.Memo1, EM_CANUNDO, 0, 0), 0);
    ::SendMessageW(form_.Memo1, EM_UNDO, 0, 0);
    EXPECT_EQ(BoxText(), kTrackText);
}

// While a new export fills the box: the file renamed over (never refused:
// nothing holds it), the window resized, Ctrl+S to a folder gone since Save
// As wrote there (the error box, the export whole in the box) and Save As
// cancelled: the box ends holding the newest export whole, editable.
TEST_F(Win32ExportLoopTest, WhateverHappensWhileFillingTheFillEndsWhole) {
    const std::string folder = dir_ / "gone";
    const std::string out = (std::filesystem::path(folder) / "out").string();
    std::filesystem::create_directory(folder);
    form_.SetFillPacing(kSlowFill);
    Browse(export_);
    ChooseInDialog(out);
    ::SendMessageW(form_.SpeedButton1, BM_CLICK, 0, 0);
    ASSERT_EQ(ReadFileBytes(out + ".txt"), kSceneText);
    std::filesystem::remove_all(folder);

    WriteFileBytes(export_, kTrack);
    ASSERT_TRUE(PumpUntil([&] { return Filling(); }));
    const std::string next = dir_ / "next.ase";
    WriteFileBytes(next, kScene);
    EXPECT_TRUE(RenameOverExport(next)) << "error " << ::GetLastError();
    RECT place{};
    ::GetWindowRect(form_.Handle(), &place);
    ::MoveWindow(form_.Handle(), place.left, place.top, 300, 200, TRUE);
    ::MoveWindow(form_.Handle(), place.left, place.top, place.right - place.left + 200,
                 place.bottom - place.top + 100, TRUE);
    ASSERT_TRUE(PumpUntil([&] {
        const std::string box = BoxText();
        return Filling() && !box.empty() && kSceneText.starts_with(box);
    }));

    Report report;
    ReadErrorBox(report);
    CtrlS();
    EXPECT_TRUE(report.shown);
    EXPECT_FALSE(Filling());
    EXPECT_EQ(BoxText(), kSceneText);
    EXPECT_EQ(Count(), "11");

    WriteFileBytes(export_, kTrack);
    ASSERT_TRUE(PumpUntil([&] { return Filling(); }));
    ase2heat::testing::win32::CancelDialog();
    ::SendMessageW(form_.SpeedButton1, BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Count() == "6"; }));
    EXPECT_FALSE(Filling());
    EXPECT_EQ(BoxText(), kTrackText);
    Type("vert(1,2,0)");
    EXPECT_EQ(BoxText(), kTrackText + "vert(1,2,0)");
}

// Browse or F5 while a new export fills the box: the command's lines win,
// whole, and the export's fill never comes back into the box.
TEST_F(Win32ExportLoopTest, ACommandWhileFillingWins) {
    const std::string other = dir_ / "other.ase";
    WriteFileBytes(other, kScene);
    for (const std::string command : {"browse", "f5"}) {
        SCOPED_TRACE(command);
        WriteFileBytes(export_, kScene);
        FillingWith(kTrack);
        if (command == "browse") {
            Browse(other);
        } else {
            F5();
        }
        const std::string expected = command == "browse" ? kSceneText : kTrackText;
        EXPECT_FALSE(Filling());
        EXPECT_EQ(BoxText(), expected);
        EXPECT_EQ(Count(), command == "browse" ? "11" : "6");
        Pump(800);
        EXPECT_EQ(BoxText(), expected);
        Type("vert(1,2,0)");
        EXPECT_EQ(BoxText(), expected + "vert(1,2,0)");
    }
}

// Another export written while the box is filled with the one before: the
// newest fills the box, and nothing of the older stays.
TEST_F(Win32ExportLoopTest, TheNewestExportWins) {
    FillingWith(kTrack);
    WriteFileBytes(export_, kScene);
    EXPECT_TRUE(PumpUntil([&] { return !Filling() && BoxText() == kSceneText; }));
    EXPECT_EQ(Count(), "11");
    EXPECT_FALSE(NoticeShown());
    Pump(800);
    EXPECT_EQ(BoxText(), kSceneText);
}

// Ctrl+S or Save As while a new export fills the box saves it whole, never
// the part already in the box.
TEST_F(Win32ExportLoopTest, SavingWhileFillingSavesTheWholeExport) {
    const std::string out = dir_ / "out";
    form_.SetFillPacing(kSlowFill);
    Browse(export_);
    ChooseInDialog(out);
    ::SendMessageW(form_.SpeedButton1, BM_CLICK, 0, 0);
    ASSERT_EQ(ReadFileBytes(out + ".txt"), kSceneText);

    WriteFileBytes(export_, kTrack);
    ASSERT_TRUE(PumpUntil([&] { return Filling(); }));
    CtrlS();
    EXPECT_EQ(ReadFileBytes(out + ".txt"), kTrackText);
    EXPECT_FALSE(Filling());
    EXPECT_EQ(BoxText(), kTrackText);
    EXPECT_EQ(Count(), "6");

    const std::string as = dir_ / "as";
    WriteFileBytes(export_, kScene);
    ASSERT_TRUE(PumpUntil([&] { return Filling(); }));
    ChooseInDialog(as);
    ::SendMessageW(form_.SpeedButton1, BM_CLICK, 0, 0);
    EXPECT_EQ(ReadFileBytes(as + ".txt"), kSceneText);
    EXPECT_EQ(BoxText(), kSceneText);
}

// A window closed while a new export fills its box goes cleanly, and the
// fill with it: the window left open goes on as before.
TEST_F(Win32ExportLoopTest, ClosingWhileFillingEndsTheFill) {
    {
        TForm1 other(::GetModuleHandleW(nullptr));
        other.SetFollowTiming(kQuick);
        other.SetFillPacing(kSlowFill);
        other.Show(SW_SHOWNOACTIVATE);
        other.OpenFromCommandLine({export_});
        ASSERT_EQ(Narrow(TextOf(other.Memo1)), kSceneText);
        WriteFileBytes(export_, kTrack);
        ASSERT_TRUE(PumpUntil(
            [&] { return (::GetWindowLongPtrW(other.Memo1, GWL_STYLE) & ES_READONLY) != 0; }));
    }
    Pump(500);
    Browse(export_);
    EXPECT_EQ(BoxText(), kTrackText);
    EXPECT_EQ(Count(), "6");
}

}  // namespace
