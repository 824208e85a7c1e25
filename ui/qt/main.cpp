#include <QApplication>
#include <QTimer>

#include "native_file.hpp"
#include "tform1.hpp"

int main(int argc, char** argv) {
    ase2heat::native::ReserveStandardHandles();
    ase2heat::native::RemoveTemporaryFilesOnSignals();
    QApplication application(argc, argv);
    TForm1 form;
    Form1 = &form;
    form.show();
    // A file named on the command line ("Open with", a double-click on an
    // export) is converted once the window is up, as Browse would.
    // The name's bytes as given, once Qt has taken its own options out.
    QTimer::singleShot(0, &form,
                       [&form, arguments = ase2heat::native::ProgramArguments(argc, argv)] {
                           form.OpenFromCommandLine(arguments);
                       });
    return QApplication::exec();
}
