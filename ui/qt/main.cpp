#include <QApplication>
#include <QTimer>

#include "native_file.hpp"
#include "tform1.hpp"
#include "window_command_line.hpp"

int main(int argc, char** argv) {
    ase2heat::native::ReserveStandardHandles();
    ase2heat::native::RemoveTemporaryFilesOnSignals();
    WindowCommandLine command_line(argc, argv);
    QApplication application(command_line.QtArgc(), command_line.QtArgv());
    TForm1 form;
    Form1 = &form;
    form.show();
    // A file named on the command line ("Open with", a double-click on an
    // export) is converted once the window is up, as Browse would: the
    // name's bytes as given, whatever Qt took as its own options.
    QTimer::singleShot(0, &form, [&form, arguments = command_line.WindowArguments()] {
        form.OpenFromCommandLine(arguments);
    });
    return QApplication::exec();
}
