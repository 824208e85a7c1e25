// Times a Browse in the real window, from the click on "Browse to .ASE file"
// to the vertex count shown, under whatever Qt platform is set (offscreen in
// scripts), then the shape preview of what it put in the box: opening it
// (reading the box and the first picture), a frame while panning, and a
// keystroke in the box while it is open. Prints the seconds and the count.
//
//   QT_QPA_PLATFORM=offscreen browse_timing FILE.ase
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "file_dialog.hpp"
#include "shape_canvas.hpp"
#include "shape_preview.hpp"
#include "tform1.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: browse_timing FILE.ase\n", stderr);
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    TForm1 form;
    form.show();

    QElapsedTimer clock;
    // The dialog is answered as soon as it is up; its own time is not
    // part of the Browse and is taken off below.
    qint64 dialog_closed_at = 0;
    QTimer::singleShot(0, [&] {
        form.OpenDialog1->selectFile(path);
        dialog_closed_at = clock.nsecsElapsed();
        static_cast<QDialog*>(form.OpenDialog1)->accept();
    });
    clock.start();
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    const qint64 done_at = clock.nsecsElapsed();
    std::printf("browse %.3f s, vertex count %s\n",
                static_cast<double>(done_at - dialog_closed_at) / 1e9,
                form.Label3->text().toLatin1().constData());

    clock.restart();
    form.ShowShapePreview();
    auto* preview = form.findChild<ShapePreview*>();
    QImage frame(preview->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
    preview->canvas()->render(&frame);
    std::printf("preview open %.3f s\n", static_cast<double>(clock.nsecsElapsed()) / 1e9);

    constexpr int kFrames = 20;
    clock.restart();
    for (int i = 0; i < kFrames; ++i) {
        QTest::keyClick(preview->canvas(), i % 2 == 0 ? Qt::Key_Left : Qt::Key_Right);
        preview->canvas()->render(&frame);
    }
    std::printf("preview pan frame %.1f ms\n",
                static_cast<double>(clock.nsecsElapsed()) / 1e6 / kFrames);

    constexpr int kKeys = 50;
    form.Memo1->moveCursor(QTextCursor::End);
    clock.restart();
    for (int i = 0; i < kKeys; ++i) {
        QTest::keyClick(form.Memo1, Qt::Key_A);
    }
    std::printf("keystroke with preview open %.2f ms\n",
                static_cast<double>(clock.nsecsElapsed()) / 1e6 / kKeys);
    return form.Label3->text().trimmed().isEmpty() ? 1 : 0;
}
