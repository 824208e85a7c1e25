// The export loop in the Qt window, driven as a user drives it: the file
// converted is written again and the box follows it; edits are kept until
// F5; Ctrl+S saves again; a file named on the command line opens as Browse
// opens it. The follower settles in a short time here, so that no test
// waits longer than a moment for an export.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document_text.hpp"
#include "export_loop.hpp"
#include "export_loop_files.hpp"
#include "shape_canvas.hpp"
#include "shape_chooser_dialog.hpp"
#include "shape_preview.hpp"
#include "status_line.hpp"
#include "test_files.hpp"
#include "tform1.hpp"
#include "window_driver.hpp"

using namespace std::string_literals;
using namespace std::chrono_literals;

namespace {

using ase2heat::testing::ChooseInDialog;
using ase2heat::testing::kScene;
using ase2heat::testing::kSceneText;
using ase2heat::testing::kTrack;
using ase2heat::testing::kTrackText;
constexpr ase2heat::ui::FollowTiming kQuick = ase2heat::testing::kQuickFollowing;
using ase2heat::testing::ReadErrorBox;
using ase2heat::testing::ReadFileBytes;
using ase2heat::testing::Report;
using ase2heat::testing::WriteFileBytes;

// How long a test waits at most for the box to follow, under load.
constexpr int kFollowMs = 10000;

std::string BoxBytes(const TForm1& form) {
    return DocumentBytes(*form.Memo1->document());
}

void PressKey(TForm1& form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QApplication::setActiveWindow(&form);
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, key, modifiers);
}

// A new export's fill slowed down to a line at a time, a moment apart, so
// that a test can act in its middle.
constexpr ase2heat::ui::FillPacing kSlowFill{.lines = 1, .pause = 100ms};

// Whether the box is being filled by a new export: read-only meanwhile.
bool Filling(const TForm1& form) {
    return form.Memo1->isReadOnly();
}

// Whether the box holds part of text, as a fill of text's lines leaves it
// between two pieces.
bool HoldsPartOf(const TForm1& form, const std::string& text) {
    const std::string box = BoxBytes(form);
    return !box.empty() && box.size() < text.size() && text.starts_with(box);
}

// The lines of count copies of scene, one after another.
std::string Copies(const std::string& scene, int count) {
    std::string copies;
    for (int i = 0; i < count; ++i) {
        copies += scene;
    }
    return copies;
}

}  // namespace

class ExportLoopTest : public QObject {
    Q_OBJECT

  private:
    ase2heat::testing::TempDir dir_;
    const std::string export_ = dir_ / "track.ase";

    // A window that follows quickly, shown.
    static void Open(TForm1& form) {
        form.SetFollowTiming(kQuick);
        form.show();
    }

    static void Browse(TForm1& form, const std::string& name) {
        ChooseInDialog(name);
        QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    }

    // A window opened on export_, which is then written with written, to
    // be filled slowly (kSlowFill).
    void StartSlowFill(TForm1& form, const std::string& written) {
        Open(form);
        form.SetFillPacing(kSlowFill);
        Browse(form, export_);
        WriteFileBytes(export_, written);
    }

    // A test's table of ways to do something: a column of their names,
    // one row (its title, its name) a way.
    static void Ways(const char* column,
                     std::initializer_list<std::pair<const char*, const char*>> ways) {
        QTest::addColumn<QString>(column);
        for (const auto& [title, name] : ways) {
            QTest::newRow(title) << QString(name);
        }
    }

    // The file at name dragged onto the window and dropped.
    static void Drop(TForm1& form, const std::string& name) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(name))});
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QApplication::sendEvent(&form, &drop);
    }

  private slots:
    void init() { WriteFileBytes(export_, kScene); }

    // Written in place, replaced by a rename, removed and made again: each
    // time the box gets the new lines and the count once the file settles,
    // whichever way it was opened.
    void theBoxFollowsTheFile_data() {
        Ways("opened", {{"Browse", "browse"}, {"drop", "drop"}, {"command line", "command line"}});
    }
    void theBoxFollowsTheFile() {
        QFETCH(QString, opened);
        TForm1 form;
        Open(form);
        if (opened == "browse") {
            Browse(form, export_);
        } else if (opened == "drop") {
            Drop(form, export_);
        } else {
            form.OpenFromCommandLine({export_});
        }
        QTRY_COMPARE(BoxBytes(form), kSceneText);
        QCOMPARE(form.Label3->text(), QString("11"));

        WriteFileBytes(export_, kTrack);
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(form), kTrackText, kFollowMs);
        QCOMPARE(form.Label3->text(), QString("6"));
        QVERIFY(!form.Label4->isVisible());

        const std::string other = dir_ / "next.ase";
        WriteFileBytes(other, kScene);
        std::filesystem::rename(other, export_);
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(form), kSceneText, kFollowMs);
        QCOMPARE(form.Label3->text(), QString("11"));

        // Gone for a while: the box stays as it was, and the file made
        // again is followed.
        std::filesystem::remove(export_);
        QTest::qWait(200);
        QCOMPARE(BoxBytes(form), kSceneText);
        WriteFileBytes(export_, kTrack);
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(form), kTrackText, kFollowMs);
    }

    // A slow writer: the export grows in pieces a moment apart, and the box
    // never shows part of it, only the whole once it holds still.
    void aSlowWriteIsTakenWhole() {
        TForm1 form;
        form.SetFollowTiming({.settling = 400ms, .polling = 10ms});
        form.show();
        Browse(form, export_);
        QCOMPARE(BoxBytes(form), kSceneText);
        {
            std::ofstream out(export_, std::ios::binary | std::ios::trunc);
            const std::size_t piece = kTrack.size() / 8 + 1;
            for (std::size_t at = 0; at < kTrack.size(); at += piece) {
                out.write(kTrack.data() + at,
                          static_cast<std::streamsize>(std::min(piece, kTrack.size() - at)));
                out.flush();
                QTest::qWait(40);
                QCOMPARE(BoxBytes(form), kSceneText);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(form), kTrackText, kFollowMs);
    }

    // An export that never holds still: after a few settling times the
    // notice says so and how to take it now; once it stops, the box follows
    // and the notice goes.
    void anExportThatNeverSettlesIsSaid() {
        TForm1 form;
        Open(form);
        Browse(form, export_);
        QElapsedTimer writing;
        writing.start();
        for (int i = 0; !form.Label4->isVisible() && writing.elapsed() < kFollowMs; ++i) {
            WriteFileBytes(export_, kScene + std::string(static_cast<std::size_t>(i % 7), ' '));
            QTest::qWait(10);
        }
        QCOMPARE(form.Label4->text(), QString(ase2heat::ui::kStillWrittenNotice));
        QVERIFY(form.Label4->fontMetrics().horizontalAdvance(form.Label4->text()) <= 257);
        QCOMPARE(BoxBytes(form), kSceneText);
        WriteFileBytes(export_, kTrack);
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(form), kTrackText, kFollowMs);
        QVERIFY(!form.Label4->isVisible());
    }

    // An edit in the box is never replaced: the notice under the title says
    // the file changed, and F5 takes the new lines.
    void editsAreKeptUntilF5() {
        TForm1 form;
        Open(form);
        Browse(form, export_);
        QVERIFY(!form.Label4->isVisible());
        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, "vert(1,2,0)");
        const std::string edited = kSceneText + "vert(1,2,0)";
        QCOMPARE(BoxBytes(form), edited);

        WriteFileBytes(export_, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(form.Label4->isVisible(), kFollowMs);
        QCOMPARE(form.Label4->text(), QString(ase2heat::ui::kExportChangedNotice));
        QCOMPARE(form.Label4->geometry(), QRect(8, 34, 257, 13));
        QVERIFY(form.Label4->fontMetrics().horizontalAdvance(form.Label4->text()) <= 257);
        QCOMPARE(BoxBytes(form), edited);
        QCOMPARE(form.Label3->text(), QString("11"));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        if (const char* keep = std::getenv("ASE2HEAT_SCREENSHOT_DIR")) {
            form.grab().save(QString(keep) + "/qt_window_export_changed.png");
        }

        PressKey(form, Qt::Key_F5);
        QCOMPARE(BoxBytes(form), kTrackText);
        QCOMPARE(form.Label3->text(), QString("6"));
        QVERIFY(!form.Label4->isVisible());

        // Followed again after F5, unedited.
        WriteFileBytes(export_, kScene);
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(form), kSceneText, kFollowMs);
    }

    // F5 converts the followed file now, without waiting for it to settle;
    // a file gone is reported as Browse reports it and the box is kept.
    // With nothing followed F5 does nothing.
    void f5ConvertsAgainNow() {
        TForm1 form;
        form.SetFollowTiming({.settling = 60000ms, .polling = 10ms});
        form.show();
        form.Memo1->setPlainText("typed");
        PressKey(form, Qt::Key_F5);
        QCOMPARE(BoxBytes(form), "typed"s);

        Browse(form, export_);
        WriteFileBytes(export_, kTrack);
        PressKey(form, Qt::Key_F5);
        QCOMPARE(BoxBytes(form), kTrackText);
        QCOMPARE(form.Label3->text(), QString("6"));

        std::filesystem::remove(export_);
        Report report;
        ReadErrorBox(report);
        PressKey(form, Qt::Key_F5);
        QTRY_VERIFY(report.shown);
        QCOMPARE(report.text, QString("File not found."));
        QCOMPARE(BoxBytes(form), kTrackText);
        QCOMPARE(form.Label3->text(), QString("6"));
    }

    // F5 after something other than a file took the name (a FIFO, a link
    // to an endless device): the error Browse shows for a folder, the box
    // kept, and the window not stuck reading.
    void f5RefusesWhatIsNoFile() {
        for (const std::string& target : {"fifo"s, "/dev/zero"s}) {
            WriteFileBytes(export_, kScene);
            TForm1 form;
            Open(form);
            Browse(form, export_);
            std::filesystem::remove(export_);
            if (target == "fifo") {
                QCOMPARE(::mkfifo(export_.c_str(), 0600), 0);
            } else {
                std::filesystem::create_symlink(target, export_);
            }
            Report report;
            ReadErrorBox(report);
            PressKey(form, Qt::Key_F5);
            QTRY_VERIFY(report.shown);
            QCOMPARE(report.text, QString("File access denied."));
            QCOMPARE(BoxBytes(form), kSceneText);
            QCOMPARE(form.Label3->text(), QString("11"));
            std::filesystem::remove(export_);
        }
    }

    // Ctrl+S before any Save As is Save As; after one, it writes the box
    // again to the file Save As wrote (".txt" added once), replaced the same
    // way, and its failures show the same error box.
    void ctrlSSavesAgain() {
        TForm1 form;
        Open(form);
        Browse(form, export_);
        const std::string out = dir_ / "out";
        ChooseInDialog(out);
        PressKey(form, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(std::filesystem::exists(out + ".txt"));
        QCOMPARE(ReadFileBytes(out + ".txt"), kSceneText);

        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, "vert(1,2,0)");
        PressKey(form, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(ReadFileBytes(out + ".txt"), kSceneText + "vert(1,2,0)");
        QVERIFY(!std::filesystem::exists(out + ".txt.txt"));

        // A name chosen with ".txt" is written with another, as Save As
        // writes it, and Ctrl+S goes on writing that file.
        const std::string named = dir_ / "named.txt";
        ChooseInDialog(named);
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        form.Memo1->setPlainText("vert(3,4,0)");
        PressKey(form, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(ReadFileBytes(named + ".txt"), "vert(3,4,0)"s);
        QCOMPARE(ReadFileBytes(out + ".txt"), kSceneText + "vert(1,2,0)");
        QCOMPARE(ase2heat::testing::EntryCount(dir_.path()), 3);

        // The file can no longer be written: the error box Save As shows.
        std::filesystem::remove(named + ".txt");
        std::filesystem::create_directory(named + ".txt");
        Report again;
        ReadErrorBox(again);
        PressKey(form, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(again.shown);
        Report save_as;
        ReadErrorBox(save_as);
        ChooseInDialog(named);
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        QTRY_VERIFY(save_as.shown);
        QCOMPARE(again.text, save_as.text);
        QCOMPARE(again.title, save_as.title);
        QVERIFY(std::filesystem::is_directory(named + ".txt"));
    }

    // Ctrl+S refuses what Save As refuses, in the same box, and writes
    // nothing: a character with no single-byte form; a saved file removed
    // meanwhile is written again.
    void ctrlSRefusesAsSaveAs() {
        const std::string out = dir_ / "out";
        const std::string saved = out + ".txt";
        TForm1 form;
        Open(form);
        Browse(form, export_);
        ChooseInDialog(out);
        PressKey(form, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(ReadFileBytes(saved), kSceneText);

        const auto both_refuse = [&](const std::string& why) {
            Report again;
            ReadErrorBox(again);
            PressKey(form, Qt::Key_S, Qt::ControlModifier);
            QTRY_VERIFY2(again.shown, why.c_str());
            QCOMPARE(ReadFileBytes(saved), kSceneText);
            Report save_as;
            ReadErrorBox(save_as);
            ChooseInDialog(out);
            QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
            QTRY_VERIFY2(save_as.shown, why.c_str());
            QCOMPARE(again.text, save_as.text);
            QCOMPARE(ReadFileBytes(saved), kSceneText);
        };
        form.Memo1->moveCursor(QTextCursor::End);
        form.Memo1->insertPlainText(QString::fromUtf8("vert(\u0101,2,0)"));
        both_refuse("a character with no single-byte form");
        std::filesystem::remove(saved);
        form.Memo1->setPlainText("vert(1,2,0)");
        PressKey(form, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(ReadFileBytes(saved), "vert(1,2,0)"s);
    }

    // The preview keeps the view the user chose when the file is written
    // again; another file is fitted whole, as before.
    void thePreviewKeepsItsView() {
        TForm1 form;
        Open(form);
        Browse(form, export_);
        form.ShowShapePreview();
        auto* preview = form.findChild<ShapePreview*>();
        QVERIFY(preview != nullptr);
        QTRY_VERIFY(preview->status()->fullText().startsWith("11 points"));
        ShapeCanvas* canvas = preview->canvas();
        for (int notch = 0; notch < 6; ++notch) {
            const QPointF at(30, 40);
            QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas, &wheel);
            // The canvas zooms by the notches queued together.
            QCoreApplication::sendPostedEvents(canvas, QEvent::MetaCall);
        }
        const auto zoomed = canvas->view().ToView(10, 10);

        WriteFileBytes(export_, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(preview->status()->fullText().startsWith("6 points"), kFollowMs);
        QCOMPARE(canvas->view().ToView(10, 10).x, zoomed.x);
        QCOMPARE(canvas->view().ToView(10, 10).y, zoomed.y);
    }

    // A new export's shapes are the preview's, as Browse's are: each drawn
    // and named by the new export's names, even where its lines are the
    // same as before.
    void thePreviewTakesTheNewExportsShapes() {
        TForm1 form;
        Open(form);
        Browse(form, export_);
        form.ShowShapePreview();
        auto* preview = form.findChild<ShapePreview*>();
        QVERIFY(preview != nullptr);
        // The status line once the caret is on the pit lane's first line.
        const auto at_pit = [&form, preview] {
            const qsizetype line = form.Memo1->toPlainText().indexOf("vert(-40.0000");
            QTextCursor cursor = form.Memo1->textCursor();
            cursor.setPosition(static_cast<int>(line));
            form.Memo1->setTextCursor(cursor);
            QCoreApplication::processEvents();
            return preview->status()->fullText();
        };
        QTRY_VERIFY(at_pit().startsWith("Pit lane at the caret"));

        WriteFileBytes(export_, ase2heat::testing::Renamed(kScene, "\"Pit lane\"", "\"Pit road\""));
        QTRY_VERIFY_WITH_TIMEOUT(at_pit().startsWith("Pit road at the caret"), kFollowMs);
        QCOMPARE(BoxBytes(form), kSceneText);
    }

    // Another file browsed while the follower converts a new export of the
    // old one, at moments across its reading: the box holds the new file's
    // lines and keeps them; the old file's conversion never lands.
    void aBrowseWhileFollowingTakesTheNewFile() {
        std::string big;
        for (int i = 0; i < 20000; ++i) {
            big += kScene;
        }
        const std::string other = dir_ / "other.ase";
        WriteFileBytes(other, kTrack);
        for (const int late : {0, 40, 55, 65, 80, 120}) {
            WriteFileBytes(export_, big);
            TForm1 form;
            Open(form);
            Browse(form, export_);
            WriteFileBytes(export_, big + kScene);
            QTest::qWait(late);
            Browse(form, other);
            QCOMPARE(BoxBytes(form), kTrackText);
            QTest::qWait(300);
            QCOMPARE(BoxBytes(form), kTrackText);
            QCOMPARE(form.Label3->text(), QString("6"));
        }
    }

    // A large export goes into the box in pieces, the box read-only until
    // the last, and ends as Browse of the same file leaves it: the same
    // bytes, the count shown only at the end, no undo step.
    void aNewExportFillsInPiecesAsBrowseFills() {
        const std::string written = Copies(kTrack, 700);
        const std::string browsed = dir_ / "browsed.ase";
        WriteFileBytes(browsed, written);
        TForm1 reference;
        Browse(reference, browsed);
        const std::string expected = BoxBytes(reference);
        QCOMPARE(reference.Label3->text(), QString("4200"));

        TForm1 form;
        Open(form);
        // Pieces that end inside the box's paragraphs of lines.
        form.SetFillPacing({.lines = 100, .pause = 5ms});
        Browse(form, export_);
        WriteFileBytes(export_, written);
        QTRY_VERIFY_WITH_TIMEOUT(Filling(form), kFollowMs);
        QVERIFY(BoxBytes(form).size() < expected.size());
        QCOMPARE(form.Label3->text(), QString("11"));
        QTRY_VERIFY_WITH_TIMEOUT(!Filling(form), kFollowMs);
        QCOMPARE(BoxBytes(form), expected);
        QCOMPARE(form.Label3->text(), QString("4200"));
        QCOMPARE(form.Memo1->document()->blockCount(), reference.Memo1->document()->blockCount());
        QVERIFY(!form.Memo1->document()->isModified());
        QCOMPARE(form.Memo1->document()->availableUndoSteps(),
                 reference.Memo1->document()->availableUndoSteps());
        QVERIFY(!form.Memo1->document()->isUndoAvailable());
    }

    // What the user types or pastes while a new export fills the box is
    // refused, not mixed into the new lines nor lost behind them; the box
    // takes edits again once filled, and the next export is then kept
    // from it as any edit is.
    void typingWhileFillingIsRefused() {
        TForm1 form;
        StartSlowFill(form, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(HoldsPartOf(form, kTrackText), kFollowMs);
        QApplication::setActiveWindow(&form);
        form.Memo1->setFocus();
        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, "vert(9,9,0)");
        QApplication::clipboard()->setText("vert(8,8,0)");
        QTest::keyClick(form.Memo1, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(form.Memo1, Qt::Key_Backspace);
        QTRY_COMPARE_WITH_TIMEOUT(form.Label3->text(), QString("6"), kFollowMs);
        QVERIFY(!Filling(form));
        QCOMPARE(BoxBytes(form), kTrackText);
        QCOMPARE(form.Label3->text(), QString("6"));

        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, "vert(1,2,0)");
        QCOMPARE(BoxBytes(form), kTrackText + "vert(1,2,0)");
        WriteFileBytes(export_, kScene);
        QTRY_VERIFY_WITH_TIMEOUT(form.Label4->isVisible(), kFollowMs);
        QCOMPARE(form.Label4->text(), QString(ase2heat::ui::kExportChangedNotice));
        QCOMPARE(BoxBytes(form), kTrackText + "vert(1,2,0)");
    }

    // The box's own edits while a new export fills it: undo, redo, Delete,
    // cut and text dropped on it change nothing, and once filled undo
    // never brings back the lines before the export, nor part of it.
    void editsWhileFillingChangeNothing_data() {
        Ways("edit", {{"Ctrl+Z", "undo"},
                      {"Ctrl+Y", "redo"},
                      {"Delete", "delete"},
                      {"Ctrl+X", "cut"},
                      {"text dropped", "drop"}});
    }
    void editsWhileFillingChangeNothing() {
        QFETCH(QString, edit);
        TForm1 form;
        StartSlowFill(form, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(HoldsPartOf(form, kTrackText), kFollowMs);
        QApplication::setActiveWindow(&form);
        form.Memo1->setFocus();
        form.Memo1->selectAll();
        if (edit == "drop") {
            QMimeData text;
            text.setText("vert(7,7,0)\n");
            QWidget* viewport = form.Memo1->viewport();
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(viewport, &enter);
            QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &drop);
        } else if (edit == "undo") {
            QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
        } else if (edit == "redo") {
            QTest::keyClick(form.Memo1, Qt::Key_Y, Qt::ControlModifier);
        } else if (edit == "delete") {
            QTest::keyClick(form.Memo1, Qt::Key_Delete);
        } else {
            QTest::keyClick(form.Memo1, Qt::Key_X, Qt::ControlModifier);
        }
        QVERIFY(Filling(form));
        QVERIFY(HoldsPartOf(form, kTrackText));
        QTRY_COMPARE_WITH_TIMEOUT(form.Label3->text(), QString("6"), kFollowMs);
        QCOMPARE(BoxBytes(form), kTrackText);
        QVERIFY(!form.Memo1->document()->isUndoAvailable());
        QTest::keyClick(form.Memo1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(BoxBytes(form), kTrackText);
        QVERIFY(!form.Memo1->document()->isModified());
    }

    // The window resized, the file removed, or F5 on a file gone while a
    // new export fills the box: the fill goes on to its end (F5's error
    // shown as Browse shows it, the box kept), and the box takes edits
    // again.
    void theFillEndsWhateverHappensMeanwhile_data() {
        Ways("meanwhile",
             {{"resized", "resize"}, {"file removed", "remove"}, {"F5 on it gone", "f5"}});
    }
    void theFillEndsWhateverHappensMeanwhile() {
        QFETCH(QString, meanwhile);
        TForm1 form;
        StartSlowFill(form, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(HoldsPartOf(form, kTrackText), kFollowMs);
        if (meanwhile == "resize") {
            form.resize(form.width() + 200, form.height() + 150);
            QTest::qWait(50);
            form.resize(120, 90);
        } else {
            std::filesystem::remove(export_);
        }
        if (meanwhile == "f5") {
            Report report;
            ReadErrorBox(report);
            PressKey(form, Qt::Key_F5);
            QTRY_VERIFY(report.shown);
            QCOMPARE(report.text, QString("File not found."));
        }
        QTRY_COMPARE_WITH_TIMEOUT(form.Label3->text(), QString("6"), kFollowMs);
        QVERIFY(!Filling(form));
        QCOMPARE(BoxBytes(form), kTrackText);
        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, "vert(1,2,0)");
        QCOMPARE(BoxBytes(form), kTrackText + "vert(1,2,0)");
    }

    // Ctrl+S while a new export fills the box, to a folder gone since Save
    // As wrote there: the error box, the export whole in the box and
    // editable, and Save As then writes it; Save As cancelled while the box
    // fills leaves the fill going to its end.
    void aSaveThatFailsWhileFillingKeepsTheBox() {
        const std::string folder = dir_ / "gone";
        std::filesystem::create_directory(folder);
        TForm1 form;
        Open(form);
        form.SetFillPacing(kSlowFill);
        Browse(form, export_);
        ChooseInDialog(folder + "/out");
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        QCOMPARE(ReadFileBytes(folder + "/out.txt"), kSceneText);
        std::filesystem::remove_all(folder);

        WriteFileBytes(export_, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(HoldsPartOf(form, kTrackText), kFollowMs);
        Report report;
        ReadErrorBox(report);
        PressKey(form, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(report.shown);
        QVERIFY(!Filling(form));
        QCOMPARE(BoxBytes(form), kTrackText);
        QCOMPARE(form.Label3->text(), QString("6"));
        QTest::qWait(400);
        QCOMPARE(BoxBytes(form), kTrackText);

        WriteFileBytes(export_, kScene);
        QTRY_VERIFY_WITH_TIMEOUT(HoldsPartOf(form, kSceneText), kFollowMs);
        ase2heat::testing::CancelDialog();
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form.Label3->text(), QString("11"), kFollowMs);
        QVERIFY(!Filling(form));
        QCOMPARE(BoxBytes(form), kSceneText);
        const std::string as = dir_ / "as";
        ChooseInDialog(as);
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        QCOMPARE(ReadFileBytes(as + ".txt"), kSceneText);
    }

    // The followed file's folder removed and made again, or the disk it is
    // on taken away and put back (a tmpfs mounted on it, where the test may
    // mount): the box keeps its lines meanwhile and follows the export
    // written there again.
    void aFolderGoneAndBackIsFollowed_data() {
        Ways("gone", {{"folder removed", "folder"}, {"disk unmounted", "disk"}});
    }
    void aFolderGoneAndBackIsFollowed() {
        QFETCH(QString, gone);
        const std::string folder = dir_ / "disk";
        const std::string name = folder + "/track.ase";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        const bool disk = gone == "disk";
        if (disk && ::mount("none", folder.c_str(), "tmpfs", 0, nullptr) != 0) {
            QSKIP("no tmpfs can be mounted here");
        }
        WriteFileBytes(name, kScene);
        TForm1 form;
        Open(form);
        Browse(form, name);
        QCOMPARE(BoxBytes(form), kSceneText);
        if (disk) {
            QCOMPARE(::umount2(folder.c_str(), MNT_DETACH), 0);
        } else {
            std::filesystem::remove_all(folder);
        }
        QTest::qWait(300);
        QCOMPARE(BoxBytes(form), kSceneText);
        QCOMPARE(form.Label3->text(), QString("11"));
        if (disk) {
            QCOMPARE(::mount("none", folder.c_str(), "tmpfs", 0, nullptr), 0);
        } else {
            std::filesystem::create_directory(folder);
        }
        WriteFileBytes(name, kTrack);
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(form), kTrackText, kFollowMs);
        QCOMPARE(form.Label3->text(), QString("6"));
        if (disk) {
            QCOMPARE(::umount2(folder.c_str(), MNT_DETACH), 0);
        }
    }

    // The followed file swapped for a FIFO a writer holds open, a folder, or
    // a link to an endless device: never read (the box keeps its lines), and
    // the window goes on to another file at once, its follower not stuck.
    void aSpecialFileInTheFilesPlaceIsNeverRead_data() {
        Ways("swapped", {{"FIFO held by a writer", "fifo"},
                         {"folder", "folder"},
                         {"/dev/zero", "/dev/zero"},
                         {"/dev/urandom", "/dev/urandom"}});
    }
    void aSpecialFileInTheFilesPlaceIsNeverRead() {
        QFETCH(QString, swapped);
        TForm1 form;
        Open(form);
        Browse(form, export_);
        std::filesystem::remove(export_);
        int writer = -1;
        if (swapped == "fifo") {
            QCOMPARE(::mkfifo(export_.c_str(), 0600), 0);
            writer = ::open(export_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(writer >= 0);
        } else if (swapped == "folder") {
            std::filesystem::create_directory(export_);
        } else {
            std::filesystem::create_symlink(swapped.toStdString(), export_);
        }
        QTest::qWait(500);
        QCOMPARE(BoxBytes(form), kSceneText);
        QCOMPARE(form.Label3->text(), QString("11"));
        const std::string other = dir_ / "other.ase";
        WriteFileBytes(other, kTrack);
        // A follower stuck reading would hold Browse up for good.
        Browse(form, other);
        QCOMPARE(BoxBytes(form), kTrackText);
        if (writer >= 0) {
            ::close(writer);
        }
        std::filesystem::remove_all(export_);
    }

    // A command that fills the box, run while a new export fills it:
    // the command's lines win, whole, and the export's fill never comes
    // back into the box; the box takes edits again.
    void aCommandWhileFillingWins_data() {
        Ways("command", {{"Browse", "browse"}, {"drop", "drop"}, {"F5", "f5"}});
    }
    void aCommandWhileFillingWins() {
        QFETCH(QString, command);
        const std::string other = dir_ / "other.ase";
        WriteFileBytes(other, kScene);
        TForm1 form;
        StartSlowFill(form, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(Filling(form), kFollowMs);
        std::string expected = kSceneText;
        if (command == "browse") {
            Browse(form, other);
        } else if (command == "drop") {
            Drop(form, other);
            QTRY_COMPARE(BoxBytes(form), kSceneText);
        } else {
            expected = kTrackText;
            PressKey(form, Qt::Key_F5);
        }
        QVERIFY(!Filling(form));
        QCOMPARE(BoxBytes(form), expected);
        QCOMPARE(form.Label3->text(), QString::number(expected == kSceneText ? 11 : 6));
        QTest::qWait(800);
        QCOMPARE(BoxBytes(form), expected);
        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, "vert(1,2,0)");
        QCOMPARE(BoxBytes(form), expected + "vert(1,2,0)");
    }

    // Shapes... while a new export fills the box: the shape chosen wins,
    // and the export's fill never comes back into the box.
    void shapesWhileFillingWins() {
        TForm1 form;
        // The export written twice over: the chosen shape's lines are
        // those of its two copies, the fill's all 22 lines.
        StartSlowFill(form, Copies(kScene, 2));
        QTRY_VERIFY_WITH_TIMEOUT(Filling(form), kFollowMs);
        bool chosen = false;
        ase2heat::testing::WhenModal<ShapeChooserDialog>([&chosen](ShapeChooserDialog* chooser) {
            chooser->select_none()->click();
            QTest::keyClick(chooser->list(), Qt::Key_Space);  // the first row
            chooser->ok()->click();
            chosen = true;
        });
        // Offered once the shapes of the file browsed are read.
        for (int tries = 0; tries < 50 && !chosen; ++tries) {
            form.ShowShapeChooser();
            QTest::qWait(chosen ? 0 : 100);
        }
        QVERIFY(chosen);
        QVERIFY(!Filling(form));
        const std::string box = BoxBytes(form);
        const auto lines = std::count(box.begin(), box.end(), '\n');
        QVERIFY(lines > 0 && lines < 22);
        QCOMPARE(form.Label3->text(), QString::number(lines));
        QTest::qWait(800);
        QCOMPARE(BoxBytes(form), box);
    }

    // Another export written while the box is filled with the one before:
    // the newest fills the box, and nothing of the older stays.
    void theNewestExportWins() {
        TForm1 form;
        StartSlowFill(form, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(Filling(form), kFollowMs);
        QTRY_VERIFY(BoxBytes(form).size() > 0);
        WriteFileBytes(export_, kScene);
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(form), kSceneText, kFollowMs);
        QCOMPARE(form.Label3->text(), QString("11"));
        QVERIFY(!Filling(form));
        QVERIFY(!form.Label4->isVisible());
        QTest::qWait(800);
        QCOMPARE(BoxBytes(form), kSceneText);
    }

    // Ctrl+S or Save As while a new export fills the box saves it whole,
    // never the part already in the box.
    void savingWhileFillingSavesTheWholeExport() {
        const std::string out = dir_ / "out";
        TForm1 form;
        Open(form);
        form.SetFillPacing(kSlowFill);
        Browse(form, export_);
        ChooseInDialog(out);
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        QCOMPARE(ReadFileBytes(out + ".txt"), kSceneText);

        WriteFileBytes(export_, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(Filling(form), kFollowMs);
        PressKey(form, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(ReadFileBytes(out + ".txt"), kTrackText);
        QVERIFY(!Filling(form));
        QCOMPARE(BoxBytes(form), kTrackText);
        QCOMPARE(form.Label3->text(), QString("6"));

        const std::string as = dir_ / "as";
        WriteFileBytes(export_, kScene);
        QTRY_VERIFY_WITH_TIMEOUT(Filling(form), kFollowMs);
        ChooseInDialog(as);
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        QCOMPARE(ReadFileBytes(as + ".txt"), kSceneText);
        QCOMPARE(BoxBytes(form), kSceneText);
    }

    // The window closed while a new export fills its box goes cleanly.
    void closingWhileFillingEndsTheFill() {
        auto* form = new TForm1;
        StartSlowFill(*form, kTrack);
        QTRY_VERIFY_WITH_TIMEOUT(Filling(*form), kFollowMs);
        form->close();
        delete form;
        QTest::qWait(400);
    }

    // A name on the command line that is not UTF-8 and holds control
    // characters reaches the file as its bytes, and is followed; two
    // windows on one file both follow it.
    void hostileNamesAndTwoWindows() {
        const std::string odd = dir_ / "\x01tab\there\xff\xfe.ase";
        WriteFileBytes(odd, kScene);
        TForm1 first;
        Open(first);
        first.OpenFromCommandLine({odd});
        QCOMPARE(BoxBytes(first), kSceneText);
        TForm1 second;
        Open(second);
        second.OpenFromCommandLine({odd});
        QCOMPARE(BoxBytes(second), kSceneText);
        WriteFileBytes(odd, kTrack);
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(first), kTrackText, kFollowMs);
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(second), kTrackText, kFollowMs);
    }

    // A file named on the command line is converted as Browse converts a
    // chosen file, and its errors reported the same way.
    void theCommandLineOpensAsBrowse() {
        TForm1 form;
        Open(form);
        form.OpenFromCommandLine({export_});
        QCOMPARE(BoxBytes(form), kSceneText);
        QCOMPARE(form.Label3->text(), QString("11"));

        Report report;
        ReadErrorBox(report);
        form.OpenFromCommandLine({dir_ / "missing.ase"});
        QTRY_VERIFY(report.shown);
        QCOMPARE(report.text, QString("File not found."));

        Report two;
        ReadErrorBox(two);
        form.OpenFromCommandLine({export_, export_});
        QTRY_VERIFY(two.shown);
        QCOMPARE(two.text, QString("Only one file can be opened at a time."));

        TForm1 empty;
        empty.OpenFromCommandLine({});
        QCOMPARE(BoxBytes(empty), ""s);
    }
};

QTEST_MAIN(ExportLoopTest)
#include "export_loop_test.moc"
