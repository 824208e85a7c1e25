/*
 * Starts Qt, publishes the form through Form1 and runs the event loop.
 */
#include <QApplication>

#include "tform1.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TForm1 form;
    Form1 = &form;
    form.show();
    return QApplication::exec();
}
