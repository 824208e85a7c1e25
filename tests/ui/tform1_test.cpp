// The window driven as a user drives it: real clicks, the real file dialogs
// filled in and accepted, the real error box read and closed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "convert_ase.hpp"
#include "document_text.hpp"
#include "error_report_box.hpp"
#include "file_dialog.hpp"
#include "system_calls.hpp"
#include "test_files.hpp"
#include "tform1.hpp"
#include "window_driver.hpp"

using namespace std::string_literals;

namespace {

using ase2heat::testing::CancelDialog;
using ase2heat::testing::ChooseInDialog;
using ase2heat::testing::ExamplePath;
using ase2heat::testing::ReadErrorBox;
using ase2heat::testing::ReadFileBytes;
using ase2heat::testing::Report;
using ase2heat::testing::WhenModal;
using ase2heat::testing::WriteFileBytes;

}  // namespace

class TForm1Test : public QObject {
    Q_OBJECT

  private:
    ase2heat::testing::TempDir dir_;
    // Each test's window, made new for each by init(); the tests that need
    // it shown show it.
    std::unique_ptr<TForm1> form_;

    std::string Path(std::string_view name) const { return dir_ / name; }

    void Browse(const std::string& name) {
        ChooseInDialog(name);
        QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    }

    void SaveAs(const std::string& name) {
        ChooseInDialog(name);
        QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    }

    // Drags data onto target and, when the drag is taken, drops it there;
    // gives the action the drop was taken as, or nothing when it was refused.
    // Shift proposes a move, as it does in a file manager.
    static std::optional<Qt::DropAction> DragAndDrop(
        QWidget* target, QMimeData& data, Qt::DropActions actions = Qt::CopyAction,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QDragEnterEvent enter(QPoint(5, 5), actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return std::nullopt;
        }
        QDropEvent drop(QPointF(5, 5), actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(target, &drop);
        if (!drop.isAccepted()) {
            return std::nullopt;
        }
        return drop.dropAction();
    }

    static void SetFiles(QMimeData& data, const std::vector<std::string>& paths) {
        QList<QUrl> urls;
        for (const std::string& path : paths) {
            urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
        }
        data.setUrls(urls);
    }

    std::string BoxBytes() const { return DocumentBytes(*form_->Memo1->document()); }

  private slots:
    void init() { form_ = std::make_unique<TForm1>(); }
    void cleanup() { form_.reset(); }

    void windowAsDesigned() {
        QCOMPARE(form_->windowTitle(), QString("ASE processing utility"));
        QCOMPARE(form_->minimumSize(), QSize(271, 508));
        QCOMPARE(form_->maximumSize(), QSize(271, 508));
        QCOMPARE(form_->pos(), QPoint(333, 122));
        QVERIFY(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));

        const struct {
            QWidget* widget;
            QWidget* parent;
            QRect geometry;
        } layout[] = {{form_->Label1, form_.get(), {8, 8, 257, 26}},
                      {form_->SpeedButton2, form_.get(), {8, 48, 257, 25}},
                      {form_->GroupBox1, form_.get(), {8, 80, 257, 425}},
                      {form_->Memo1, form_->GroupBox1, {8, 16, 241, 345}},
                      {form_->Label2, form_->GroupBox1, {16, 368, 69, 13}},
                      {form_->Label3, form_->GroupBox1, {88, 368, 37, 13}},
                      {form_->Label5, form_->GroupBox1, {128, 368, 121, 13}},
                      {form_->SpeedButton1, form_->GroupBox1, {8, 392, 241, 25}}};
        for (const auto& control : layout) {
            QCOMPARE(control.widget->parentWidget(), control.parent);
            QCOMPARE(control.widget->geometry(), control.geometry);
        }

        QCOMPARE(form_->Label1->text(),
                 QString("3dsmax ASE to NASCAR Heat fooland.TXT convertor by Zorvane"));
        QVERIFY(form_->Label1->wordWrap());
        QCOMPARE(form_->SpeedButton2->text(), QString("Browse to .ASE file"));
        QCOMPARE(form_->GroupBox1->title(), QString("Output Text : "));
        QCOMPARE(form_->Label2->text(), QString("Vertex count : "));
        QCOMPARE(form_->Label3->text(), QString(9, u' '));
        QVERIFY(form_->Label5->text().isEmpty());
        QVERIFY(form_->Label3->font().bold());
        QCOMPARE(form_->Label3->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
        QCOMPARE(form_->SpeedButton1->text(), QString("Save As..."));
        QCOMPARE(form_->SpeedButton1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form_->SpeedButton2->focusPolicy(), Qt::NoFocus);

        QVERIFY(form_->Memo1->toPlainText().isEmpty());
        QVERIFY(!form_->Memo1->isReadOnly());
        QCOMPARE(form_->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(form_->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form_->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        QCOMPARE(form_->OpenDialog1->nameFilters(), QStringList{"3dsmax ASE (*.ase)"});
        QCOMPARE(form_->SaveDialog1->nameFilters(), QStringList{"TXT (*.txt)"});
        QCOMPARE(form_->OpenDialog1->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(form_->SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(form_->SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(form_->SaveDialog1->defaultSuffix().isEmpty());
    }

    void browseShowsLinesAndCount() {
        Browse(ExamplePath("track.ase"));
        QCOMPARE(BoxBytes(), ReadFileBytes(ExamplePath("track.txt")));
        QCOMPARE(form_->Label3->text(), QString("6"));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // A second Browse replaces the first one's lines.
        WriteFileBytes(Path("one.ase"), "*SHAPE_VERTEX_KNOT\t0\t1.5\t2.5\t0.0\r\n");
        Browse(Path("one.ase"));
        QCOMPARE(BoxBytes(), "vert(1.5,2.5,0)\r\n"s);
        QCOMPARE(form_->Label3->text(), QString("1"));

        QVERIFY(form_->Label5->text().isEmpty());

        // A count of 0 says why beside it, whole.
        const auto note_shown_whole = [this] {
            return form_->Label5->isVisible() &&
                   form_->Label5->fontMetrics().horizontalAdvance(form_->Label5->text()) <=
                       form_->Label5->width() &&
                   form_->Label5->x() >= form_->Label3->x() + form_->Label3->width() &&
                   form_->Label5->geometry().right() <= form_->Memo1->geometry().right();
        };
        form_->show();
        WriteFileBytes(Path("none.ase"), "*3DSMAX_ASCIIEXPORT\t200\r\n");
        Browse(Path("none.ase"));
        QCOMPARE(BoxBytes(), ""s);
        QCOMPARE(form_->Label3->text(), QString("0"));
        QCOMPARE(form_->Label5->text(), QString("No shape objects"));
        QVERIFY(note_shown_whole());
        WriteFileBytes(Path("bare.ase"), "*SHAPEOBJECT {\r\n*SHAPE_LINE 0 {\r\n}\r\n}\r\n");
        Browse(Path("bare.ase"));
        QCOMPARE(form_->Label5->text(), QString("Shapes: no vertex lines"));
        QVERIFY(note_shown_whole());
        Browse(Path("one.ase"));
        QVERIFY(form_->Label5->text().isEmpty());
    }

    void cancelledDialogsChangeNothing() {
        form_->Memo1->setPlainText("kept");
        CancelDialog();
        QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
        QCOMPARE(form_->Memo1->toPlainText(), QString("kept"));
        QCOMPARE(form_->Label3->text(), QString(9, u' '));

        const std::ptrdiff_t files = ase2heat::testing::EntryCount(dir_.path());
        CancelDialog();
        QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
        QCOMPARE(ase2heat::testing::EntryCount(dir_.path()), files);
    }

    void dialogsOfferTheLastChosenName() {
        Browse(ExamplePath("track.ase"));
        QString offered;
        QString folder;
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            offered = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            folder = dialog->directory().absolutePath();
            dialog->reject();
        });
        QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
        QCOMPARE(offered, QString("track.ase"));
        QCOMPARE(folder,
                 QFileInfo(QString::fromStdString(ExamplePath("track.ase"))).absolutePath());
    }

    void browseOfMissingFileReportsIt() {
        Browse(ExamplePath("track.ase"));
        Report report;
        ReadErrorBox(report);
        Browse(Path("missing.ase"));
        QVERIFY(report.shown);
        QCOMPARE(report.text, QString("File not found."));
        QCOMPARE(report.icon, QMessageBox::Critical);
        QCOMPARE(report.title, QFileInfo(QApplication::applicationFilePath()).fileName());
        QCOMPARE(BoxBytes(), ""s);
        QCOMPARE(form_->Label3->text(), QString("6"));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // The window carries on after the error box.
        Browse(ExamplePath("track.ase"));
        QCOMPARE(BoxBytes(), ReadFileBytes(ExamplePath("track.txt")));

        // A file that opens but cannot be read: Linux refuses to read the
        // unmapped first page of a process's memory.
        ReadErrorBox(report);
        Browse("/proc/self/mem");
        QCOMPARE(report.text, "I/O error " + QString::number(EIO) + ".");
        QCOMPARE(BoxBytes(), ""s);
        QCOMPARE(form_->Label3->text(), QString("6"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void saveAsWritesTheBoxByteForByte() {
        SaveAs(Path("empty"));
        QCOMPARE(ReadFileBytes(Path("empty.txt")), ""s);
        QVERIFY(std::filesystem::exists(Path("empty.txt")));

        Browse(ExamplePath("track.ase"));
        SaveAs(Path("track"));
        QCOMPARE(ReadFileBytes(Path("track.txt")), ReadFileBytes(ExamplePath("track.txt")));
        SaveAs(Path("track.txt"));
        QCOMPARE(ReadFileBytes(Path("track.txt.txt")), ReadFileBytes(ExamplePath("track.txt")));

        // Typed text is saved as typed, line breaks as CR LF, over the old file.
        form_->Memo1->setFocus();
        QTest::keyClick(form_->Memo1, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(form_->Memo1, "edited");
        QTest::keyClick(form_->Memo1, Qt::Key_Return);
        QTest::keyClicks(form_->Memo1, "line");
        QTest::keyClick(form_->Memo1, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(form_->Memo1, "end");
        QTest::sendKeyEvent(QTest::Click, form_->Memo1, Qt::Key_nobreakspace, QString(QChar(0xA0)),
                            Qt::NoModifier);
        SaveAs(Path("track"));
        QCOMPARE(ReadFileBytes(Path("track.txt")),
                 ReadFileBytes(ExamplePath("track.txt")) + "edited\r\nline\r\nend\xA0");
        QCOMPARE(form_->Label3->text(), QString("6"));
    }

    void saveAsReportsFailures() {
        Browse(ExamplePath("track.ase"));
        Report report;
        ReadErrorBox(report);
        SaveAs(Path("missing/track"));
        QCOMPARE(report.text,
                 QString::fromStdString("Cannot create file \"" + Path("missing/track.txt") +
                                        "\". No such file or directory."));

        std::filesystem::create_symlink("/dev/full", Path("full.txt"));
        ReadErrorBox(report);
        SaveAs(Path("full"));
        QCOMPARE(report.text, QString("Stream write error."));
        QCOMPARE(BoxBytes(), ReadFileBytes(ExamplePath("track.txt")));
    }

    void characterWithoutSingleByteFormIsNotSaved() {
        form_->Memo1->setPlainText(QString("vert(1,2,0)") + QChar(0x20AC));
        Report report;
        ReadErrorBox(report);
        SaveAs(Path("euro"));
        QCOMPARE(report.text, QString("The output text holds a character that has no single-byte "
                                      "form (U+20AC) and cannot be saved."));
        QVERIFY(!std::filesystem::exists(Path("euro.txt")));
    }

    // Every byte that can stand inside a coordinate, NUL included, comes
    // back out of Browse then Save As unchanged, over enough lines to span
    // several of the box's paragraphs.
    void roundTripIsByteExact() {
        std::string ase;
        std::string expected;
        for (int line = 0; line < 750; ++line) {
            const int byte = line % 256;
            const char c = static_cast<char>(byte);
            if (c == ' ' || c == '\t' || c == '\xA0' || c == '\r' || c == '\n' || c == '\x1A') {
                continue;
            }
            const std::string word = "x"s + c + "x";
            ase += "\t*SHAPE_VERTEX_KNOT\t" + std::to_string(byte) + "\t" + word + "\t" + c +
                   "\t0.0\r\n";
            expected += "vert(" + word + "," + c + ",0)\r\n";
        }
        WriteFileBytes(Path("bytes.ase"), ase);
        Browse(Path("bytes.ase"));
        QCOMPARE(form_->Label3->text(), QString("732"));
        QCOMPARE(BoxBytes(), expected);
        SaveAs(Path("bytes"));
        QCOMPARE(ReadFileBytes(Path("bytes.txt")), expected);
    }

    void droppedFileIsConvertedLikeBrowse() {
        form_->Memo1->setPlainText("old");
        QMimeData file;
        SetFiles(file, {ExamplePath("track.ase")});
        QVERIFY(DragAndDrop(form_.get(), file));
        QTRY_COMPARE(form_->Label3->text(), QString("6"));
        QCOMPARE(BoxBytes(), ReadFileBytes(ExamplePath("track.txt")));

        // Dropped on the output box too; a missing file is reported as Browse reports it.
        Report report;
        ReadErrorBox(report);
        QMimeData missing;
        SetFiles(missing, {Path("missing.ase")});
        QVERIFY(DragAndDrop(form_->Memo1->viewport(), missing));
        QTRY_VERIFY(report.shown);
        QCOMPARE(report.text, QString("File not found."));
        QCOMPARE(BoxBytes(), ""s);
        QCOMPARE(form_->Label3->text(), QString("6"));
    }

    void otherDragsAreRefused() {
        form_->Memo1->setPlainText("kept");
        QMimeData two;
        SetFiles(two, {ExamplePath("track.ase"), ExamplePath("track.ase")});
        QMimeData remote;
        remote.setUrls({QUrl("sftp://localhost/track.ase")});
        QMimeData text;
        text.setText("vert(1,2,0)");
        for (QMimeData* data : {&two, &remote, &text}) {
            QVERIFY(!DragAndDrop(form_.get(), *data));
        }
        QVERIFY(!DragAndDrop(form_->Memo1->viewport(), two));
        QCoreApplication::processEvents();
        QCOMPARE(form_->Memo1->toPlainText(), QString("kept"));
        QCOMPARE(form_->Label3->text(), QString(9, u' '));

        // Text dragged onto the box is still the box's own business.
        QVERIFY(DragAndDrop(form_->Memo1->viewport(), text));
        QVERIFY(form_->Memo1->toPlainText().contains("vert(1,2,0)"));
    }

    // A file is only read: a drop offered as a move is taken as a copy, so
    // the file manager it came from keeps the file; a move-only drag is refused.
    void droppedFileIsCopiedNeverMoved() {
        QMimeData file;
        SetFiles(file, {ExamplePath("track.ase")});
        const std::optional<Qt::DropAction> taken =
            DragAndDrop(form_.get(), file, Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier);
        QVERIFY(taken);
        QCOMPARE(*taken, Qt::CopyAction);
        QTRY_COMPARE(form_->Label3->text(), QString("6"));
        QVERIFY(!DragAndDrop(form_->Memo1->viewport(), file, Qt::MoveAction));
    }

    void tabLeavesTheBoxAlone() {
        form_->show();
        QApplication::setActiveWindow(form_.get());
        form_->Memo1->setFocus();
        form_->Memo1->setPlainText("vert(1,2,0)");
        QTest::keyClick(form_->Memo1, Qt::Key_Tab);
        QTest::keyClick(form_->Memo1, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(form_->Memo1->toPlainText(), QString("vert(1,2,0)"));
        QCOMPARE(QApplication::focusWidget(), form_->Memo1);
    }

    // Run alone under a font setup with only DejaVu Sans, which is wider
    // than the Windows fonts the window was laid out for.
    void captionsAreNeverClipped() {
        std::string many;
        for (int i = 0; i < 100000; ++i) {
            many += "*SHAPE_VERTEX_KNOT\n";
        }
        WriteFileBytes(Path("many.ase"), many);
        Browse(Path("many.ase"));
        QCOMPARE(form_->Label3->text(), QString("100000"));
        for (QLabel* label : {form_->Label2, form_->Label3}) {
            const QFontMetrics metrics = label->fontMetrics();
            QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text().trimmed()),
                     qPrintable(label->text()));
            QVERIFY(label->height() >= metrics.height());
        }
        QVERIFY(form_->Label2->geometry().right() < form_->Label3->x());
        QCOMPARE(form_->Label2->pos(), QPoint(16, 368));
        QVERIFY(form_->Label1->heightForWidth(form_->Label1->width()) <= form_->Label1->height());
    }

    // A failed save leaves the file saved before as it was, and nothing
    // beside it: the new text goes to a new file that replaces the old one
    // only once every byte is written.
    void failedSaveKeepsTheOldFile() {
        Browse(ExamplePath("track.ase"));
        const std::string saved = Path("kept.txt");
        WriteFileBytes(saved, "saved before");
        const std::ptrdiff_t files = ase2heat::testing::EntryCount(dir_.path());

        // Files may grow to 16 bytes only: a disk that fills up mid-write.
        rlimit old_limit{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old_limit) == 0);
        rlimit small = old_limit;
        small.rlim_cur = 16;
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        Report report;
        ReadErrorBox(report);
        SaveAs(Path("kept"));
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);

        QCOMPARE(report.text, QString("Stream write error."));
        QCOMPARE(ReadFileBytes(saved), "saved before"s);
        QCOMPARE(ase2heat::testing::EntryCount(dir_.path()), files);
    }

    // Where the folder takes no new file but the file may be written, Save
    // As writes the file in place, as it always could.
    void saveIntoAFolderThatTakesNoNewFile() {
        Browse(ExamplePath("track.ase"));
        const std::string saved = Path("locked.txt");
        WriteFileBytes(saved, std::string(1000, 'o'));
        // The tests run as root, whom no folder refuses: the refusal is made,
        // for the test's folder only, so the text can wait elsewhere.
        auto& calls = ase2heat::native::system_calls;
        static ase2heat::native::SystemCalls real;
        static std::string refusing;
        real = calls;
        refusing = dir_.path().string();
        calls.openat = [](int folder, const char* name, int flags, mode_t mode) {
            const bool makes = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
            if (makes && std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder)) ==
                             refusing) {
                errno = EACCES;
                return -1;
            }
            return real.openat(folder, name, flags, mode);
        };
        SaveAs(Path("locked"));
        const std::string locked_bytes = ReadFileBytes(saved);

        // A file that is not there yet cannot be made: the message names it.
        Report report;
        ReadErrorBox(report);
        SaveAs(Path("new"));
        calls.openat = real.openat;
        QCOMPARE(locked_bytes, ReadFileBytes(ExamplePath("track.txt")));
        QCOMPARE(report.text, QString::fromStdString("Cannot create file \"" + Path("new.txt") +
                                                     "\". Permission denied."));
    }

    // Opening a FIFO that no program writes to must not wait for one.
    void browseOfAFifoDoesNotWait() {
        const std::string fifo = Path("pipe.ase");
        QVERIFY(::mkfifo(fifo.c_str(), 0600) == 0);
        Browse(fifo);
        QCOMPARE(form_->Label3->text(), QString("0"));
        std::filesystem::remove(fifo);
    }
};

QTEST_MAIN(TForm1Test)
#include "tform1_test.moc"
