// Times a Browse in the real Win32 window, from the open dialog's answer to
// the vertex count shown, then the shape preview of what it put in the box:
// opening it (reading the box and the first picture), a frame while
// panning, and a keystroke in the box while it is open. Prints the seconds
// and the count.
//
//   wine browse_timing.exe 'Z:\path\to\FILE.ase'
#include <windows.h>

#include <cstdio>

#include "dialog_driver.hpp"
#include "tform1.hpp"
#include "wide_text.hpp"

using namespace ase2heat::testing::win32;

int main(int argc, char** argv) {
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
