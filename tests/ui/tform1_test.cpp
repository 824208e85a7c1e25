// The window driven as a user drives it: real clicks, the real file dialogs
// filled in and accepted, the real error box read and closed.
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
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "convert_ase.hpp"
#include "error_report_box.hpp"
#include "file_dialog.hpp"
#include "single_byte_text.hpp"
#include "tform1.hpp"

using namespace std::string_literals;

namespace {

std::string ReadBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

QString Example(const char* name) {
    return QString(ASE2HEAT_EXAMPLES_DIR) + "/" + name;
}

// Once a modal widget of type T is up, hands it to action; gives up after
// a few seconds so a missing dialog fails the test instead of hanging it.
template <typename T>
void WhenModal(std::function<void(T*)> action, int attempts = 500) {
    QTimer::singleShot(10, [action, attempts] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            widget != nullptr && widget->isVisible()) {
            action(widget);
        } else if (attempts > 0) {
            WhenModal<T>(action, attempts - 1);
        } else {
            QFAIL("the expected modal window never opened");
        }
    });
}

// Types name into the file dialog and presses Enter, as a user would.
void ChooseInDialog(const QString& name) {
    WhenModal<QFileDialog>([name](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(edit != nullptr);
        // Typing happens with the name field focused; the dialog relies on
        // that to drop the previous selection.
        QApplication::setActiveWindow(dialog);
        edit->setFocus();
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

void CancelDialog() {
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
}

struct Report {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool shown = false;
};

// Reads the error box that the command opens and closes it with OK.
void ReadErrorBox(Report& report) {
    WhenModal<QMessageBox>([&report](QMessageBox* box) {
        report = {box->windowTitle(), box->text(), box->icon(), true};
        box->button(QMessageBox::Ok)->click();
    });
}

}  // namespace

class TForm1Test : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    QString Path(const QString& name) const { return dir_.filePath(name); }

    void Browse(TForm1& form, const QString& name) {
        ChooseInDialog(name);
        QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    }

    void SaveAs(TForm1& form, const QString& name) {
        ChooseInDialog(name);
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    }

    // Drags data onto target and, when the drag is taken, drops it there.
    static bool DragAndDrop(QWidget* target, QMimeData& data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    static void SetFiles(QMimeData& data, const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        data.setUrls(urls);
    }

    std::string BoxBytes(const TForm1& form) const {
        return DocumentBytes(*form.Memo1->document());
    }

  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void windowAsDesigned() {
        TForm1 form;
        QCOMPARE(form.windowTitle(), QString("ASE processing utility"));
        QCOMPARE(form.minimumSize(), QSize(271, 508));
        QCOMPARE(form.maximumSize(), QSize(271, 508));
        QCOMPARE(form.pos(), QPoint(333, 122));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));

        const struct {
            QWidget* widget;
            QWidget* parent;
            QRect geometry;
        } layout[] = {{form.Label1, &form, {8, 8, 257, 26}},
                      {form.SpeedButton2, &form, {8, 48, 257, 25}},
                      {form.GroupBox1, &form, {8, 80, 257, 425}},
                      {form.Memo1, form.GroupBox1, {8, 16, 241, 345}},
                      {form.Label2, form.GroupBox1, {16, 368, 69, 13}},
                      {form.Label3, form.GroupBox1, {88, 368, 37, 13}},
                      {form.SpeedButton1, form.GroupBox1, {8, 392, 241, 25}}};
        for (const auto& control : layout) {
            QCOMPARE(control.widget->parentWidget(), control.parent);
            QCOMPARE(control.widget->geometry(), control.geometry);
        }

        QCOMPARE(form.Label1->text(),
                 QString("3dsmax ASE to NASCAR Heat fooland.TXT convertor by Zorvane"));
        QVERIFY(form.Label1->wordWrap());
        QCOMPARE(form.SpeedButton2->text(), QString("Browse to .ASE file"));
        QCOMPARE(form.GroupBox1->title(), QString("Output Text : "));
        QCOMPARE(form.Label2->text(), QString("Vertex count : "));
        QCOMPARE(form.Label3->text(), QString(9, u' '));
        QVERIFY(form.Label3->font().bold());
        QCOMPARE(form.Label3->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
        QCOMPARE(form.SpeedButton1->text(), QString("Save As..."));
        QCOMPARE(form.SpeedButton1->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form.SpeedButton2->focusPolicy(), Qt::NoFocus);

        QVERIFY(form.Memo1->toPlainText().isEmpty());
        QVERIFY(!form.Memo1->isReadOnly());
        QCOMPARE(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);

        QCOMPARE(form.OpenDialog1->nameFilters(), QStringList{"3dsmax ASE (*.ase)"});
        QCOMPARE(form.SaveDialog1->nameFilters(), QStringList{"TXT (*.txt)"});
        QCOMPARE(form.OpenDialog1->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(form.SaveDialog1->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(form.SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(form.SaveDialog1->defaultSuffix().isEmpty());
    }

    void browseShowsLinesAndCount() {
        TForm1 form;
        Browse(form, Example("track.ase"));
        QCOMPARE(BoxBytes(form), ReadBytes(Example("track.txt")));
        QCOMPARE(form.Label3->text(), QString("6"));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // A second Browse replaces the first one's lines.
        WriteBytes(Path("one.ase"), "*SHAPE_VERTEX_KNOT\t0\t1.5\t2.5\t0.0\r\n");
        Browse(form, Path("one.ase"));
        QCOMPARE(BoxBytes(form), "vert(1.5,2.5,0)\r\n"s);
        QCOMPARE(form.Label3->text(), QString("1"));

        WriteBytes(Path("none.ase"), "*3DSMAX_ASCIIEXPORT\t200\r\n");
        Browse(form, Path("none.ase"));
        QCOMPARE(BoxBytes(form), ""s);
        QCOMPARE(form.Label3->text(), QString("0"));
    }

    void cancelledDialogsChangeNothing() {
        TForm1 form;
        form.Memo1->setPlainText("kept");
        CancelDialog();
        QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
        QCOMPARE(form.Memo1->toPlainText(), QString("kept"));
        QCOMPARE(form.Label3->text(), QString(9, u' '));

        CancelDialog();
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files).filter("kept"), QStringList{});
    }

    void dialogsOfferTheLastChosenName() {
        TForm1 form;
        Browse(form, Example("track.ase"));
        QString offered;
        QString folder;
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            offered = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            folder = dialog->directory().absolutePath();
            dialog->reject();
        });
        QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
        QCOMPARE(offered, QString("track.ase"));
        QCOMPARE(folder, QFileInfo(Example("track.ase")).absolutePath());
    }

    void browseOfMissingFileReportsIt() {
        TForm1 form;
        Browse(form, Example("track.ase"));
        Report report;
        ReadErrorBox(report);
        Browse(form, Path("missing.ase"));
        QVERIFY(report.shown);
        QCOMPARE(report.text, QString("File not found."));
        QCOMPARE(report.icon, QMessageBox::Critical);
        QCOMPARE(report.title,
                 ApplicationTitle(QFileInfo(QApplication::applicationFilePath()).fileName()));
        QCOMPARE(BoxBytes(form), ""s);
        QCOMPARE(form.Label3->text(), QString("6"));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // The window carries on after the error box.
        Browse(form, Example("track.ase"));
        QCOMPARE(BoxBytes(form), ReadBytes(Example("track.txt")));

        // A file that opens but cannot be read: Linux refuses to read the
        // unmapped first page of a process's memory.
        ReadErrorBox(report);
        Browse(form, "/proc/self/mem");
        QCOMPARE(report.text, "I/O error " + QString::number(EIO) + ".");
        QCOMPARE(BoxBytes(form), ""s);
        QCOMPARE(form.Label3->text(), QString("6"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void saveAsWritesTheBoxByteForByte() {
        TForm1 form;
        SaveAs(form, Path("empty"));
        QCOMPARE(ReadBytes(Path("empty.txt")), ""s);
        QVERIFY(QFileInfo::exists(Path("empty.txt")));

        Browse(form, Example("track.ase"));
        SaveAs(form, Path("track"));
        QCOMPARE(ReadBytes(Path("track.txt")), ReadBytes(Example("track.txt")));
        SaveAs(form, Path("track.txt"));
        QCOMPARE(ReadBytes(Path("track.txt.txt")), ReadBytes(Example("track.txt")));

        // Typed text is saved as typed, line breaks as CR LF, over the old file.
        form.Memo1->setFocus();
        QTest::keyClick(form.Memo1, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(form.Memo1, "edited");
        QTest::keyClick(form.Memo1, Qt::Key_Return);
        QTest::keyClicks(form.Memo1, "line");
        QTest::keyClick(form.Memo1, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(form.Memo1, "end");
        QTest::sendKeyEvent(QTest::Click, form.Memo1, Qt::Key_nobreakspace, QString(QChar(0xA0)),
                            Qt::NoModifier);
        SaveAs(form, Path("track"));
        QCOMPARE(ReadBytes(Path("track.txt")),
                 ReadBytes(Example("track.txt")) + "edited\r\nline\r\nend\xA0");
        QCOMPARE(form.Label3->text(), QString("6"));
    }

    void saveAsReportsFailures() {
        TForm1 form;
        Browse(form, Example("track.ase"));
        Report report;
        ReadErrorBox(report);
        SaveAs(form, Path("missing/track"));
        QCOMPARE(report.text, "Cannot create file \"" + Path("missing/track.txt") +
                                  "\". No such file or directory.");

        QVERIFY(QFile::link("/dev/full", Path("full.txt")));
        ReadErrorBox(report);
        SaveAs(form, Path("full"));
        QCOMPARE(report.text, QString("Stream write error."));
        QCOMPARE(BoxBytes(form), ReadBytes(Example("track.txt")));
    }

    void characterWithoutSingleByteFormIsNotSaved() {
        TForm1 form;
        form.Memo1->setPlainText(QString("vert(1,2,0)") + QChar(0x20AC));
        Report report;
        ReadErrorBox(report);
        SaveAs(form, Path("euro"));
        QCOMPARE(report.text, QString("The output text holds a character that has no single-byte "
                                      "form (U+20AC) and cannot be saved."));
        QVERIFY(!QFileInfo::exists(Path("euro.txt")));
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
        WriteBytes(Path("bytes.ase"), ase);
        TForm1 form;
        Browse(form, Path("bytes.ase"));
        QCOMPARE(form.Label3->text(), QString("732"));
        QCOMPARE(BoxBytes(form), expected);
        SaveAs(form, Path("bytes"));
        QCOMPARE(ReadBytes(Path("bytes.txt")), expected);
    }

    void droppedFileIsConvertedLikeBrowse() {
        TForm1 form;
        form.Memo1->setPlainText("old");
        QMimeData file;
        SetFiles(file, {Example("track.ase")});
        QVERIFY(DragAndDrop(&form, file));
        QTRY_COMPARE(form.Label3->text(), QString("6"));
        QCOMPARE(BoxBytes(form), ReadBytes(Example("track.txt")));

        // Dropped on the output box too; a missing file is reported as Browse reports it.
        Report report;
        ReadErrorBox(report);
        QMimeData missing;
        SetFiles(missing, {Path("missing.ase")});
        QVERIFY(DragAndDrop(form.Memo1->viewport(), missing));
        QTRY_VERIFY(report.shown);
        QCOMPARE(report.text, QString("File not found."));
        QCOMPARE(BoxBytes(form), ""s);
        QCOMPARE(form.Label3->text(), QString("6"));
    }

    void otherDragsAreRefused() {
        TForm1 form;
        form.Memo1->setPlainText("kept");
        QMimeData two;
        SetFiles(two, {Example("track.ase"), Example("track.ase")});
        QMimeData remote;
        remote.setUrls({QUrl("sftp://localhost/track.ase")});
        QMimeData text;
        text.setText("vert(1,2,0)");
        for (QMimeData* data : {&two, &remote, &text}) {
            QVERIFY(!DragAndDrop(&form, *data));
        }
        QVERIFY(!DragAndDrop(form.Memo1->viewport(), two));
        QCoreApplication::processEvents();
        QCOMPARE(form.Memo1->toPlainText(), QString("kept"));
        QCOMPARE(form.Label3->text(), QString(9, u' '));

        // Text dragged onto the box is still the box's own business.
        QVERIFY(DragAndDrop(form.Memo1->viewport(), text));
        QVERIFY(form.Memo1->toPlainText().contains("vert(1,2,0)"));
    }

    void applicationTitle() {
        QCOMPARE(ApplicationTitle("ASE2HEAT.EXE"), QString("Ase2heat"));
        QCOMPARE(ApplicationTitle("ase2heat"), QString("ase2heat"));
        QCOMPARE(ApplicationTitle("My.Tool.exe"), QString("My"));
        QCOMPARE(ApplicationTitle(""), QString(""));
    }
};

QTEST_MAIN(TForm1Test)
#include "tform1_test.moc"
