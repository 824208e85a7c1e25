// Times the Shapes... chooser in the real window, under whatever Qt
// platform is set: the file is browsed and its shapes read, then the time
// from the Shapes... item's click to the dialog shown with its list drawn,
// and each keystroke typed into its filter until the list is drawn again.
// Prints milliseconds.
//
// With --preview the shape preview is open first and shows what OK takes:
// then also each of Space on the current row, Select none, Select all and
// a filter typed, timed until the window answers again (the preview told,
// its picture asked for) and until that picture is drawn (by a worker
// when large, the last one shown meanwhile).
//
//   QT_QPA_PLATFORM=offscreen chooser_timing FILE.ase [KEYS] [--preview]
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "file_dialog.hpp"
#include "qt_browse.hpp"
#include "shape_canvas.hpp"
#include "shape_chooser_dialog.hpp"
#include "shape_preview.hpp"
#include "status_line.hpp"
#include "tform1.hpp"

namespace {

double Milliseconds(const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

std::int64_t WallClockNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Times action: until it returns (the window answers again), then until
// the preview's picture of it is drawn.
void TimeAction(const char* what, ShapeCanvas& canvas, const std::function<void()>& action) {
    QElapsedTimer clock;
    clock.start();
    action();
    const double answered = Milliseconds(clock);
    canvas.FinishPicture();
    std::printf("%s: answered %.1f ms, picture %.1f ms\n", what, answered, Milliseconds(clock));
}

void TimeThePreview(ShapeChooserDialog& chooser, ShapeCanvas& canvas) {
    chooser.list()->setFocus();
    TimeAction("space", canvas, [&] { QTest::keyClick(chooser.list(), Qt::Key_Space); });
    TimeAction("select none", canvas,
               [&] { QTest::mouseClick(chooser.select_none(), Qt::LeftButton); });
    TimeAction("select all", canvas,
               [&] { QTest::mouseClick(chooser.select_all(), Qt::LeftButton); });
    TimeAction("filter '9'", canvas, [&] { QTest::keyClick(chooser.filter(), '9'); });
    TimeAction("down", canvas, [&] { QTest::keyClick(chooser.list(), Qt::Key_Down); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const bool with_preview = argc > 2 && std::string(argv[argc - 1]) == "--preview";
    const int plain_argc = with_preview ? argc - 1 : argc;
    if (plain_argc != 2 && plain_argc != 3) {
        std::fputs("usage: chooser_timing FILE.ase [KEYS] [--preview]\n", stderr);
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString keys = plain_argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString("shape 0999");
    TForm1 form;
    form.show();
    BrowseFile(form, path);
    ShapePreview* preview = nullptr;
    if (with_preview) {
        form.ShowShapePreview();
        preview = form.findChild<ShapePreview*>();
        // Until the box is read and drawn by its shapes.
        while (!preview->status()->fullText().contains("points") ||
               !preview->canvas()->PictureFinished()) {
            QTest::qWait(50);
        }
    }
    // Wall-clock marks, as bench/wm_ping stamps its pings: from the end of
    // the Browse until the rows are in, the window waits only for its
    // shapes' reading on the worker, and must answer all the while.
    std::printf("browsed at %lld ns\n", static_cast<long long>(WallClockNanoseconds()));

    QElapsedTimer clock;
    bool shown = false;
    // The item's slot opens the dialog; once its event loop runs, the list
    // is drawn (repaint: at once) and the time taken.
    for (int attempt = 0; attempt < 600 && !shown; ++attempt) {
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<ShapeChooserDialog*>(QApplication::activeModalWidget());
            if (chooser == nullptr) {
                return;
            }
            chooser->list()->viewport()->repaint();
            std::printf("rows %d, open %.1f ms\n", chooser->list()->model()->rowCount(),
                        Milliseconds(clock));
            std::printf("shown at %lld ns\n", static_cast<long long>(WallClockNanoseconds()));
            shown = true;
            chooser->filter()->setFocus();
            for (const QChar key : keys) {
                clock.restart();
                QTest::keyClick(chooser->filter(), key.toLatin1());
                chooser->list()->viewport()->repaint();
                std::printf("key '%c': %d rows, %.1f ms\n", key.toLatin1(),
                            chooser->list()->model()->rowCount(), Milliseconds(clock));
            }
            for (qsizetype i = 0; i < keys.size(); ++i) {
                clock.restart();
                QTest::keyClick(chooser->filter(), Qt::Key_Backspace);
                chooser->list()->viewport()->repaint();
                std::printf("backspace: %d rows, %.1f ms\n", chooser->list()->model()->rowCount(),
                            Milliseconds(clock));
            }
            if (preview != nullptr) {
                TimeThePreview(*chooser, *preview->canvas());
            }
            chooser->reject();
        });
        clock.start();
        form.ShowShapeChooser();  // what the Shapes... item runs
        if (!shown) {
            QTest::qWait(50);  // its shapes are still read
        }
    }
    std::fflush(stdout);
    return shown ? 0 : 1;
}
