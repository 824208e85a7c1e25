/*
 * Makes the native file and signal preparations before Qt starts, then shows the form and runs the
 * event loop.
 */
#include <QApplication>

#include "native_file.hpp"
#include "tform1.hpp"

int main(int argc, char** argv) {
    ase2heat::native::ReserveStandardHandles();
    ase2heat::native::RemoveTemporaryFilesOnSignals();
    QApplication application(argc, argv);
    TForm1 form;
    Form1 = &form;
    form.show();
    return QApplication::exec();
}
