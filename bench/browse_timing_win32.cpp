// Times a Browse in the real Win32 window, from the open dialog's answer to
// the vertex count shown, then the shape preview of what it put in the box:
// opening it (reading the box and the first picture), a frame while
// panning, and a keystroke in the box while it is open. Prints the seconds
// and the count. With "steps", the preview's steps instead, through the
// message loop as a user's input comes: opening it, wheel notches, panning,
// a flick of the wheel, hovering, a sweep of the pointer, caret moves,
// typing with it open at the box's start and end, panning it at 4K size,
// and typing after it is closed, each printed as "step NAME START END" in wall-clock nanoseconds,
// for wm_ping's waits (bench/run) to be matched with.
//
//   wine browse_timing.exe 'Z:\path\to\FILE.ase' [steps]
#include <windows.h>

#include <cstdio>
#include <string>

#include "dialog_driver.hpp"
#include "tform1.hpp"
#include "wide_text.hpp"

using namespace ase2heat::testing::win32;

namespace {

long long Now() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const long long ticks = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;  // from 1601 in 100 ns to 1970 in ns
}

template <typename Action>
void Step(const char* name, Action action) {
    const long long start = Now();
    action();
    std::printf("step %s %lld %lld\n", name, start, Now());
    std::fflush(stdout);
    Pump(100);
}

void PreviewSteps(TForm1& form) {
    Pump(500);
    Step("open", [&] {
        form.ShowShapePreview();
        Pump(1000);
    });
    HWND preview = form.Preview()->Handle();
    RECT client{};
    ::GetClientRect(preview, &client);
    POINT middle{client.right / 2, client.bottom / 2};
    ::ClientToScreen(preview, &middle);
    for (int notch = 0; notch < 3; ++notch) {
        Step("wheel", [&] {
            ::PostMessageW(preview, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA),
                           MAKELPARAM(middle.x, middle.y));
            Pump(500);
        });
    }
    for (const WPARAM key : {VK_LEFT, VK_UP, VK_RIGHT}) {
        Step("pan", [&] {
            ::PostMessageW(preview, WM_KEYDOWN, key, 0);
            Pump(500);
        });
    }
    Step("hover", [&] {
        for (int i = 0; i < 20; ++i) {
            ::PostMessageW(preview, WM_MOUSEMOVE, 0, MAKELPARAM(20 + i * 10, 30 + i * 5));
            Pump(20);
        }
    });
    // A flick of the wheel, 40 notches queued at once, and a sweep of the
    // pointer, its moves queued faster than they could be followed.
    Step("flick", [&] {
        for (int notch = 0; notch < 40; ++notch) {
            ::PostMessageW(preview, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA),
                           MAKELPARAM(middle.x, middle.y));
        }
        Pump(1000);
    });
    ::PostMessageW(preview, WM_KEYDOWN, VK_HOME, 0);
    Pump(1000);
    Step("sweep", [&] {
        for (int i = 0; i < 200; ++i) {
            ::PostMessageW(preview, WM_MOUSEMOVE, 0,
                           MAKELPARAM(client.right * i / 200, client.bottom * 2 / 5));
        }
        Pump(1000);
    });
    Step("caret", [&] {
        for (int i = 0; i < 10; ++i) {
            ::PostMessageW(form.Memo1, WM_KEYDOWN, VK_DOWN, 0);
            Pump(20);
        }
        Pump(300);
    });
    // Three letters typed, each left to rest as long as the preview waits.
    const auto type = [&] {
        for (int i = 0; i < 3; ++i) {
            ::PostMessageW(form.Memo1, WM_CHAR, L'a', 0);
            Pump(600);
        }
    };
    Step("type", type);
    // Typing at the end of the box, where the edit control's own work on a
    // large box is furthest from its start.
    const auto to_end = [&] {
        const int length = ::GetWindowTextLengthW(form.Memo1);
        ::SendMessageW(form.Memo1, EM_SETSEL, length, length);
        Pump(300);
    };
    to_end();
    Step("type-end", type);
    // A preview the size of a 4K monitor, panned with the arrow keys.
    ::SetWindowPos(preview, nullptr, 0, 0, 3840, 2100, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump(2000);
    Step("pan-4k", [&] {
        for (const WPARAM key : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) {
            ::PostMessageW(preview, WM_KEYDOWN, key, 0);
            Pump(300);
        }
    });
    ::PostMessageW(preview, WM_CLOSE, 0, 0);
    Pump(100);
    Step("type-closed", type);
    to_end();
    Step("type-end-closed", type);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[2]) == "steps") {
        TForm1 form(::GetModuleHandleW(nullptr));
        form.Show(SW_SHOWNOACTIVATE);
        WhenDialog(DialogKind::kFile, [&](HWND dialog) {
            ::SetWindowTextW(ChildOfClass(dialog, L"Edit"),
                             ase2heat::native::Widen(argv[1]).c_str());
            Press(dialog, IDOK);
        });
        ::SendMessageW(form.SpeedButton2, BM_CLICK, 0, 0);
        PreviewSteps(form);
        return 0;
    }
    if (argc != 2) {
        std::fputs("usage: browse_timing FILE.ase\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
    TForm1 form(::GetModuleHandleW(nullptr));
    form.Show(SW_SHOWNOACTIVATE);

    // The dialog's own time is not part of the Browse.
    LARGE_INTEGER frequency{}, answered{}, done{};
    ::QueryPerformanceFrequency(&frequency);
    WhenDialog(DialogKind::kFile, [&](HWND dialog) {
        ::SetWindowTextW(ChildOfClass(dialog, L"Edit"), ase2heat::native::Widen(path).c_str());
        ::QueryPerformanceCounter(&answered);
        Press(dialog, IDOK);
    });
    ::SendMessageW(form.SpeedButton2, BM_CLICK, 0, 0);
    ::QueryPerformanceCounter(&done);
    const std::string count = ase2heat::native::Narrow(TextOf(form.Label3));
    const auto seconds = [&](const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
        return static_cast<double>(to.QuadPart - from.QuadPart) /
               static_cast<double>(frequency.QuadPart);
    };
    std::printf("browse %.3f s, vertex count %s, %d characters shown\n", seconds(answered, done),
                count.c_str(), ::GetWindowTextLengthW(form.Memo1));

    LARGE_INTEGER start{}, end{};
    ::QueryPerformanceCounter(&start);
    form.ShowShapePreview();
    // Open once the box is read: the status line counts its points.
    const std::wstring points = ase2heat::native::Widen(count) + L" point";
    for (int waited = 0; waited < 60000 && form.Preview()->status().rfind(points, 0) != 0;
         ++waited) {
        Pump(1);
    }
    HWND preview = form.Preview()->Handle();
    RECT client{};
    ::GetClientRect(preview, &client);
    HDC screen = ::GetDC(preview);
    HDC frame = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    ::ReleaseDC(preview, screen);
    const HGDIOBJ old = ::SelectObject(frame, bitmap);
    const auto draw = [&] {
        ::SendMessageW(preview, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(frame), PRF_CLIENT);
    };
    draw();
    ::QueryPerformanceCounter(&end);
    std::printf("preview open %.3f s\n", seconds(start, end));

    constexpr int kFrames = 20;
    ::QueryPerformanceCounter(&start);
    for (int i = 0; i < kFrames; ++i) {
        ::SendMessageW(preview, WM_KEYDOWN, i % 2 == 0 ? VK_LEFT : VK_RIGHT, 0);
        draw();
    }
    ::QueryPerformanceCounter(&end);
    std::printf("preview pan frame %.1f ms\n", seconds(start, end) * 1e3 / kFrames);
    ::SelectObject(frame, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(frame);

    constexpr int kKeys = 20;
    const int length = ::GetWindowTextLengthW(form.Memo1);
    ::SendMessageW(form.Memo1, EM_SETSEL, length, length);
    ::QueryPerformanceCounter(&start);
    for (int i = 0; i < kKeys; ++i) {
        ::SendMessageW(form.Memo1, WM_CHAR, L'a', 0);
    }
    ::QueryPerformanceCounter(&end);
    std::printf("keystroke with preview open %.2f ms\n", seconds(start, end) * 1e3 / kKeys);
    return count.find_first_not_of(' ') == std::string::npos ? 1 : 0;
}
