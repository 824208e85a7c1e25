// Times a Browse in the real window, from the click on "Browse to .ASE file"
// to the vertex count shown, under whatever Qt platform is set (offscreen in
// scripts), then the shape preview of what it put in the box: opening it
// (reading the box and the first picture), a frame while panning, and a
// keystroke in the box while it is open. Prints the seconds and the count.
// Then, through the event loop as a user's input comes, the preview's
// steps: opening it, wheel notches, panning, a flick of the wheel, hovering,
// a sweep of the pointer, caret moves, typing with it open at the box's
// start and end, panning it at 4K size, and typing after it is closed,
// each printed as
// "step NAME START END" in wall-clock nanoseconds, for wm_ping's waits
// (bench/run) to be matched with; they need a real display (xcb). With
// follow, the step is the box refilled from the file written again, as
// the window follows an export; with follow-preview, while the shape
// preview is open.
//
//   QT_QPA_PLATFORM=offscreen browse_timing FILE.ase
//   QT_QPA_PLATFORM=xcb browse_timing FILE.ase steps
//   QT_QPA_PLATFORM=xcb browse_timing FILE.ase follow|follow-preview
//   QT_QPA_PLATFORM=offscreen browse_timing FILE.ase exit MS
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "qt_browse.hpp"

#include "file_dialog.hpp"
#include "shape_canvas.hpp"
#include "shape_preview.hpp"
#include "tform1.hpp"

namespace {

long long Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs step, then the event loop until done says so (at most a minute),
// and prints when it started and ended.
void Step(const char* name, const std::function<void()>& step, const std::function<bool()>& done) {
    const long long start = Now();
    step();
    for (int waited = 0; !done() && waited < 60000; waited += 5) {
        QTest::qWait(5);
    }
    std::printf("step %s %lld %lld\n", name, start, Now());
    std::fflush(stdout);
    QTest::qWait(100);  // answered pings between steps
}

// Runs the event loop until the canvas shows the whole picture of its
// view, drawing it into frame as the screen would.
void WaitForPicture(ShapeCanvas* canvas, QImage& frame) {
    canvas->render(&frame);
    while (!canvas->PictureFinished()) {
        canvas->FinishPicture();
        QTest::qWait(1);
        canvas->render(&frame);
    }
}

void WaitUntil(const std::function<bool()>& done) {
    for (int waited = 0; !done() && waited < 60000; waited += 5) {
        QTest::qWait(5);
    }
}

void PreviewSteps(TForm1& form) {
    QTest::qWait(500);
    Step(
        "open", [&] { form.ShowShapePreview(); },
        [&] {
            auto* preview = form.findChild<ShapePreview*>();
            return preview != nullptr && preview->canvas()->PictureFinished();
        });
    auto* preview = form.findChild<ShapePreview*>();
    ShapeCanvas* canvas = preview->canvas();
    const auto finished = [canvas] { return canvas->PictureFinished(); };
    const QPointF middle(canvas->width() / 2.0, canvas->height() / 2.0);
    for (int notch = 0; notch < 3; ++notch) {
        Step(
            "wheel",
            [&] {
                QWheelEvent wheel(middle, canvas->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(canvas, &wheel);
                // The canvas zooms by the notches queued together once a
                // call queued behind them comes: let it come in the step.
                QCoreApplication::sendPostedEvents(canvas, QEvent::MetaCall);
            },
            finished);
    }
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right}) {
        Step(
            "pan", [&] { QTest::keyClick(canvas, key); }, finished);
    }
    Step(
        "hover",
        [&] {
            for (int i = 0; i < 20; ++i) {
                QTest::mouseMove(canvas, QPoint(20 + i * 10, 30 + i * 5));
                QTest::qWait(20);
            }
        },
        finished);
    // A flick of the wheel: 40 notches queued at once, as a fast wheel
    // sends them, done once the view has moved and its picture is drawn;
    // and a sweep of the pointer across the picture, its moves queued
    // faster than a picking that searched every point could follow, done
    // once the last has been handled.
    const ase2heat::shape::ShapeView before_flick = canvas->view();
    Step(
        "flick",
        [&] {
            for (int notch = 0; notch < 40; ++notch) {
                QApplication::postEvent(
                    canvas,
                    new QWheelEvent(middle, canvas->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
            }
        },
        [&] { return !(canvas->view() == before_flick) && finished(); });
    QTest::keyClick(canvas, Qt::Key_Home);
    WaitUntil(finished);
    bool swept = false;
    Step(
        "sweep",
        [&] {
            for (int i = 0; i < 200; ++i) {
                const QPointF at(canvas->width() * i / 200.0, canvas->height() * 0.4);
                QApplication::postEvent(
                    canvas, new QMouseEvent(QEvent::MouseMove, at, canvas->mapToGlobal(at),
                                            Qt::NoButton, Qt::NoButton, Qt::NoModifier));
            }
            QMetaObject::invokeMethod(
                canvas, [&swept] { swept = true; }, Qt::QueuedConnection);
        },
        [&] { return swept && finished(); });
    Step(
        "caret",
        [&] {
            for (int i = 0; i < 10; ++i) {
                QTest::keyClick(form.Memo1, Qt::Key_Down);
                QTest::qWait(20);
            }
        },
        finished);
    // Three letters typed, each left to rest as long as the preview waits.
    const auto type = [&] {
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(form.Memo1, Qt::Key_A);
            QTest::qWait(400);
        }
    };
    Step("type", type, finished);
    // Typing at the end of the box, where a large box's line layout is
    // furthest from its start.
    form.Memo1->moveCursor(QTextCursor::End);
    Step("type-end", type, finished);
    // A preview the size of a 4K monitor, panned with the arrow keys.
    preview->resize(3840, 2100);
    WaitUntil(finished);
    Step(
        "pan-4k",
        [&] {
            for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down}) {
                QTest::keyClick(canvas, key);
                QTest::qWait(50);
            }
        },
        finished);
    preview->close();
    Step("type-closed", type, [] { return true; });
}

// The window follows a copy of path, which is written again (a new copy
// renamed over it, so that the write itself is not timed) until the box
// holds its lines again: the step ends once the box is filled and
// editable.
void FollowSteps(const QString& path, bool preview) {
    const QTemporaryDir directory;
    const QString followed = directory.filePath("followed.ase");
    QFile::copy(path, followed);
    TForm1 form;
    form.SetFollowTiming(
        {.settling = std::chrono::milliseconds(300), .polling = std::chrono::milliseconds(20)});
    form.show();
    BrowseFile(form, followed);
    if (preview) {
        form.ShowShapePreview();
    }
    for (int again = 0; again < 3; ++again) {
        QTest::qWait(1000);
        const QString written = directory.filePath("written.ase");
        QFile::copy(path, written);
        QTest::qWait(200);
        const int revision = form.Memo1->document()->revision();
        Step(
            "follow", [&] { std::rename(written.toLocal8Bit(), followed.toLocal8Bit()); },
            [&] {
                return form.Memo1->document()->revision() != revision && !form.Memo1->isReadOnly();
            });
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 3 && std::string_view(argv[2]) == "steps") {
        const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
        TForm1 form;
        form.show();
        BrowseFile(form, path);
        PreviewSteps(form);
        return 0;
    }
    if (argc == 3 &&
        (std::string_view(argv[2]) == "follow" || std::string_view(argv[2]) == "follow-preview")) {
        FollowSteps(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath(),
                    std::string_view(argv[2]) == "follow-preview");
        return 0;
    }
    if (argc == 4 && std::string_view(argv[2]) == "exit") {
        // How long the window takes to go when it is closed MS milliseconds
        // after the preview opens, while its worker may be reading a large
        // box's shape.
        const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
        QElapsedTimer clock;
        {
            TForm1 form;
            form.show();
            BrowseFile(form, path);
            form.ShowShapePreview();
            QTest::qWait(std::atoi(argv[3]));
            clock.start();
        }
        std::printf("exit %.3f s\n", static_cast<double>(clock.nsecsElapsed()) / 1e9);
        return 0;
    }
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
    WaitForPicture(preview->canvas(), frame);
    std::printf("preview open %.3f s\n", static_cast<double>(clock.nsecsElapsed()) / 1e9);

    constexpr int kFrames = 20;
    clock.restart();
    for (int i = 0; i < kFrames; ++i) {
        QTest::keyClick(preview->canvas(), i % 2 == 0 ? Qt::Key_Left : Qt::Key_Right);
        WaitForPicture(preview->canvas(), frame);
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
