#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "native_file.hpp"
#include "tform1.hpp"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    ase2heat::native::ReserveStandardHandles();
    ase2heat::native::RemoveTemporaryFilesOnSignals();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    TForm1 form(instance);
    Form1 = &form;
    form.Show(show);
    // A file named on the command line ("Open with", a double-click on an
    // export, a drop on the program's icon) is converted as Browse would.
    form.OpenFromCommandLine(ase2heat::native::ProgramArguments(0, nullptr));
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
