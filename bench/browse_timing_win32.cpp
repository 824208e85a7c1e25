// Times a Browse in the real Win32 window, from the open dialog's answer to
// the vertex count shown. Prints the seconds and the count.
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
    std::printf("browse %.3f s, vertex count %s, %d characters shown\n",
                static_cast<double>(done.QuadPart - answered.QuadPart) /
                    static_cast<double>(frequency.QuadPart),
                count.c_str(), ::GetWindowTextLengthW(form.Memo1));
    return count.find_first_not_of(' ') == std::string::npos ? 1 : 0;
}
