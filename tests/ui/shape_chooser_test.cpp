// The Shapes... chooser in the Qt window, driven as a user drives it: the
// box's context menu, the dialog's list, filter, buttons and keys, and the
// box it fills.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "document_text.hpp"
#include "preview_design.hpp"
#include "scene_lines.hpp"
#include "shape_canvas.hpp"
#include "shape_chooser_dialog.hpp"
#include "shape_preview.hpp"
#include "status_line.hpp"
#include "test_files.hpp"
#include "tform1.hpp"
#include "window_driver.hpp"

using namespace std::string_literals;

namespace {

using ase2heat::testing::ChooseInDialog;
using ase2heat::testing::DropFile;
using ase2heat::testing::ExamplePath;
using ase2heat::testing::kBeside;
using ase2heat::testing::kMiddle;
using ase2heat::testing::kOuterEnd;
using ase2heat::testing::kOuterStart;
using ase2heat::testing::ReadErrorBox;
using ase2heat::testing::ReadFileBytes;
using ase2heat::testing::Report;
using ase2heat::testing::WhenModal;
using ase2heat::testing::WriteFileBytes;

// The lines of examples/scene.ase's three shapes, as `ase2heat-cli --shape`
// gives them.
const std::string kRacingLine =
    "vert(-29.6063,58.2677,0)\r\nvert(-10.0000,60.5000,0)\r\n"
    "vert(12.0000,55.0000,0)\r\nvert(30.2500,40.0000,0)\r\n";
const std::string kInnerWall =
    "vert(16.5133,16.5133,0)\r\nvert(-16.5133,16.5133,0)\r\n"
    "vert(-16.5133,-16.5133,0)\r\nvert(16.5133,-16.5133,0)\r\n";
const std::string kPitLane =
    "vert(-40.0000,-20.0000,0)\r\nvert(-5.0000,-25.0000,0)\r\nvert(35.0000,-22.5000,0)\r\n";

// An export of count shape objects named "Shape 000000" on, one vertex
// each, every tenth in the group "Tens".
std::string ManyShapes(int count) {
    std::string ase = "*3DSMAX_ASCIIEXPORT\t200\r\n";
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        const std::string name = "Shape " + std::string(6 - number.size(), '0') + number;
        const bool grouped = i % 10 == 0;
        ase += grouped ? "*GROUP \"Tens\" {\r\n" : "";
        ase += "*SHAPEOBJECT {\r\n\t*NODE_NAME \"" + name +
               "\"\r\n\t*SHAPE_LINE 0 {\r\n\t\t*SHAPE_VERTEX_KNOT\t0\t" + std::to_string(i) +
               "\t1.5\t0.0\r\n\t}\r\n}\r\n";
        ase += grouped ? "}\r\n" : "";
    }
    return ase;
}

// The texts of the box's context menu; with pick, the item of that text is
// chosen as a user chooses it, with the keyboard.
QStringList BoxMenu(TForm1& form, const QString& pick = {}) {
    QStringList items;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QAction* picked = nullptr;
        for (QAction* action : menu->actions()) {
            const QString text = action->text().remove('&').split('\t')[0];
            items << (action->isSeparator() ? "-" : text);
            picked = text == pick && !pick.isEmpty() ? action : picked;
        }
        if (picked == nullptr) {
            menu->close();
            return;
        }
        menu->setActiveAction(picked);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    emit form.Memo1->customContextMenuRequested(QPoint(10, 10));
    return items;
}

bool OffersShapes(TForm1& form) {
    return BoxMenu(form).contains("Shapes...");
}

// The shown rows' texts in a column.
QStringList Column(const QTreeView* list, int column) {
    QStringList texts;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        texts << model->index(row, column).data().toString();
    }
    return texts;
}

QList<bool> Checks(const QTreeView* list) {
    QList<bool> checks;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        checks << (model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked);
    }
    return checks;
}

// Types into the filter as a user does, after emptying it.
void TypeFilter(ShapeChooserDialog* chooser, const QString& text) {
    chooser->filter()->setFocus();
    chooser->filter()->selectAll();
    QTest::keyClick(chooser->filter(), Qt::Key_Backspace);
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(chooser->filter(), c.toLatin1());
        } else {  // a key of another keyboard, which QTest has no name for
            QTest::sendKeyEvent(QTest::Click, chooser->filter(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        }
    }
}

// How much of each shape's colour the preview's picture shows: for each
// colour, the pixels drawn in it at full strength (at least half as far
// from white as the colour, as antialiasing leaves a line's middle) and
// those drawn faintly (a tint of it no more than a third as far).
struct Inks {
    std::array<int, ase2heat::shape::style::kShapeColours.size()> strong{};
    std::array<int, ase2heat::shape::style::kShapeColours.size()> faint{};
};

Inks PictureInks(ShapePreview* preview) {
    preview->canvas()->FinishPicture();
    const QImage image = preview->canvas()->grab().toImage();
    Inks inks;
    const auto& colours = ase2heat::shape::style::kShapeColours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int got[3] = {255 - pixel.red(), 255 - pixel.green(), 255 - pixel.blue()};
            for (std::size_t c = 0; c < colours.size(); ++c) {
                const int want[3] = {255 - colours[c].red, 255 - colours[c].green,
                                     255 - colours[c].blue};
                // A tint of the colour: every channel the same share of the
                // way from white, give or take rounding.
                const int most = *std::max_element(want, want + 3);
                if (most == 0) {
                    continue;
                }
                const double share = double(*std::max_element(got, got + 3)) / most;
                bool tint = share > 0.05;
                for (int i = 0; i < 3 && tint; ++i) {
                    tint = std::abs(got[i] - share * want[i]) <= 6;
                }
                if (tint && share >= 0.5) {
                    ++inks.strong[c];
                } else if (tint && share <= 0.34) {
                    ++inks.faint[c];
                }
            }
        }
    }
    return inks;
}

}  // namespace

class ShapeChooserTest : public QObject {
    Q_OBJECT

  private:
    ase2heat::testing::TempDir dir_;
    // Each test's window, shown: made new for each by init().
    std::unique_ptr<TForm1> form_;

    std::string Path(std::string_view name) const { return dir_ / name; }

    static void Browse(TForm1& form, const std::string& name) {
        ChooseInDialog(name);
        QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    }
    void Browse(const std::string& name) { Browse(*form_, name); }

    // Browses name and waits until its shapes are read and offered.
    void BrowseShapes(const std::string& name) {
        Browse(name);
        QTRY_VERIFY_WITH_TIMEOUT(OffersShapes(*form_), 20000);
    }

    // examples/scene.ase browsed and its three shapes offered.
    void BrowseTheScene() { BrowseShapes(ExamplePath("scene.ase")); }

    // Opens the chooser from the box's menu and hands it to drive, which
    // closes it; one that a failed check left open is cancelled.
    void Choose(std::function<void(ShapeChooserDialog*)> drive) {
        bool driven = false;
        bool closed = false;
        WhenModal<ShapeChooserDialog>([&, drive](ShapeChooserDialog* chooser) {
            QApplication::setActiveWindow(chooser);
            drive(chooser);
            driven = true;
            closed = !chooser->isVisible();
            if (!closed) {
                chooser->reject();
            }
        });
        BoxMenu(*form_, "Shapes...");
        QVERIFY(driven);
        QVERIFY(closed);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // examples/scene.ase browsed, its shapes offered, and its preview open
    // and drawn.
    ShapePreview* PreviewOfTheScene() {
        BrowseTheScene();
        form_->ShowShapePreview();
        auto* preview = form_->findChild<ShapePreview*>();
        if (preview != nullptr && !QTest::qWaitFor([preview] {
                return preview->status()->fullText().startsWith("11 points");
            })) {
            return nullptr;
        }
        return preview;
    }

    std::string BoxBytes() const { return DocumentBytes(*form_->Memo1->document()); }

  private slots:
    void init() {
        form_ = std::make_unique<TForm1>();
        form_->show();
    }
    void cleanup() { form_.reset(); }

    // Offered only once a file with shapes has been converted, by Browse
    // or a drop, and no longer after a file without them or a failure.
    void offeredAfterAFileWithShapes() {
        QVERIFY(!OffersShapes(*form_));
        WriteFileBytes(Path("loose.ase"), "*SHAPE_VERTEX_KNOT\t0\t1.5\t2.5\t0.0\r\n");
        const struct {
            std::string file;
            bool offered;
        } browses[] = {{ExamplePath("scene.ase"), true},
                       {Path("loose.ase"), false},
                       {ExamplePath("track.ase"), true},
                       {Path("missing.ase"), false},
                       {ExamplePath("scene.ase"), true}};
        Report report;
        for (const auto& browse : browses) {
            if (!std::filesystem::exists(browse.file)) {
                ReadErrorBox(report);
            }
            Browse(browse.file);
            if (browse.offered) {
                QTRY_VERIFY(OffersShapes(*form_));
            } else {
                QTest::qWait(200);  // its reading, had there been one, is done
                QVERIFY2(!OffersShapes(*form_), browse.file.c_str());
            }
        }
        QCOMPARE(report.text, QString("File not found."));
        const QStringList items = BoxMenu(*form_);
        QCOMPARE(items.mid(items.size() - 3), QStringList({"-", "Shape preview", "Shapes..."}));

        TForm1 dropped;
        DropFile(dropped, QString::fromStdString(ExamplePath("scene.ase")));
        QTRY_VERIFY(OffersShapes(dropped));
    }

    void listsTheShapesAllChecked() {
        BrowseTheScene();
        Choose([](ShapeChooserDialog* chooser) {
            QCOMPARE(chooser->windowTitle(), QString("Shapes"));
            QCOMPARE(chooser->filter_label()->text(), QString("Filter:"));
            QCOMPARE(chooser->select_all()->text(), QString("Select all"));
            QCOMPARE(chooser->select_none()->text(), QString("Select none"));
            QCOMPARE(chooser->ok()->text(), QString("OK"));
            QCOMPARE(chooser->cancel()->text(), QString("Cancel"));
            QTreeView* list = chooser->list();
            QStringList titles;
            for (int column = 0; column < list->model()->columnCount(); ++column) {
                titles << list->model()->headerData(column, Qt::Horizontal).toString();
            }
            QCOMPARE(titles, QStringList({"Name", "Groups", "Splines", "Vertices", "Closed"}));
            QCOMPARE(Column(list, 0), QStringList({"Racing line", "InnerWall", "Pit lane"}));
            QCOMPARE(Column(list, 1), QStringList({"", "/Walls", ""}));
            QCOMPARE(Column(list, 2), QStringList({"1", "1", "1"}));
            QCOMPARE(Column(list, 3), QStringList({"4", "4", "3"}));
            QCOMPARE(Column(list, 4), QStringList({"no", "yes", "no"}));
            QCOMPARE(Checks(list), QList<bool>({true, true, true}));
            QCOMPARE(chooser->checked_line()->text(), QString("3 of 3 shapes chosen"));
            QCOMPARE(QApplication::focusWidget(), chooser->filter());
            QTest::keyClick(list, Qt::Key_Escape);
        });
    }

    // A name that is not UTF-8 shows a byte a character, as the box shows
    // text, and the filter matches what is shown.
    void namesShowAsTheBoxShowsText() {
        WriteFileBytes(Path("bytes.ase"),
                       "*SHAPEOBJECT {\r\n*NODE_NAME \"caf\xE9\tbar\"\r\n"
                       "*SHAPE_VERTEX_KNOT\t0\t1\t2\t0\r\n}\r\n"
                       "*SHAPEOBJECT {\r\n*NODE_NAME \"plain\"\r\n}\r\n");
        BrowseShapes(Path("bytes.ase"));
        Choose([](ShapeChooserDialog* chooser) {
            QCOMPARE(Column(chooser->list(), 0),
                     QStringList({QString("caf") + QChar(0xE9) + "\\tbar", "plain"}));
            TypeFilter(chooser, QString("F") + QChar(0xE9));
            QCOMPARE(Column(chooser->list(), 0).size(), 1);
            TypeFilter(chooser, QString("caf") + QChar(0x20AC));
            QCOMPARE(chooser->list()->model()->rowCount(), 0);
            chooser->cancel()->click();
        });
    }

    // A paste into the filter of a line with its line end, as a line
    // copied from another program comes, filters by that line, as in the
    // Windows window, whose field takes only a paste's first line.
    void aPasteFiltersByItsFirstLine() {
        BrowseTheScene();
        Choose([](ShapeChooserDialog* chooser) {
            const struct {
                QString pasted;
                QStringList shown;
            } pastes[] = {{"Pit lane\r\n", {"Pit lane"}},
                          {"wall\nPit", {"InnerWall"}},
                          {"racing line", {"Racing line"}}};
            for (const auto& paste : pastes) {
                QApplication::clipboard()->setText(paste.pasted);
                chooser->filter()->clear();
                chooser->filter()->setFocus();
                QTest::keyClick(chooser->filter(), Qt::Key_V, Qt::ControlModifier);
                QCOMPARE(Column(chooser->list(), 0), paste.shown);
            }
            chooser->cancel()->click();
        });
    }

    // The filter narrows the rows as it is typed, by name or group, and
    // Select all and Select none act on the rows it shows.
    void filterNarrowsAndSelectsWhatItShows() {
        BrowseTheScene();
        Choose([](ShapeChooserDialog* chooser) {
            QTreeView* list = chooser->list();
            const struct {
                QString typed;
                QStringList shown;
            } filters[] = {{"walls", {"InnerWall"}},
                           {"IN", {"Racing line", "InnerWall"}},
                           {"pit", {"Pit lane"}},
                           {"nothing", {}},
                           {"", {"Racing line", "InnerWall", "Pit lane"}}};
            for (const auto& filter : filters) {
                TypeFilter(chooser, filter.typed);
                QCOMPARE(Column(list, 0), filter.shown);
            }
            QTest::mouseClick(chooser->select_none(), Qt::LeftButton);
            QCOMPARE(Checks(list), QList<bool>({false, false, false}));
            QCOMPARE(chooser->checked_line()->text(), QString("0 of 3 shapes chosen"));
            TypeFilter(chooser, "l");  // "Racing line", "InnerWall", "Pit lane"
            TypeFilter(chooser, "ine");
            QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
            QCOMPARE(chooser->checked_line()->text(),
                     QString("1 of 1 shape chosen, 2 hidden by the filter"));
            TypeFilter(chooser, "");
            QCOMPARE(Checks(list), QList<bool>({true, false, false}));
            QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
            QCOMPARE(Checks(list), QList<bool>({true, true, true}));
            chooser->cancel()->click();
        });
    }

    // Space toggles the current row, whichever column is current; a click
    // on the check box does too.
    void spaceAndClicksToggle() {
        BrowseTheScene();
        Choose([](ShapeChooserDialog* chooser) {
            QTreeView* list = chooser->list();
            QTest::keyClick(list, Qt::Key_Space);
            QCOMPARE(Checks(list), QList<bool>({false, true, true}));
            QCOMPARE(chooser->checked_line()->text(), QString("2 of 3 shapes chosen"));
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Space);
            QCOMPARE(Checks(list), QList<bool>({false, false, true}));
            list->setCurrentIndex(list->model()->index(2, 3));
            QTest::keyClick(list, Qt::Key_Space);
            QTest::keyClick(list, Qt::Key_Space);
            QTest::keyClick(list, Qt::Key_Space);
            QCOMPARE(Checks(list), QList<bool>({false, false, false}));

            const QRect cell = list->visualRect(list->model()->index(1, 0));
            const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
            const int indicator = list->style()->pixelMetric(QStyle::PM_IndicatorWidth);
            const QPoint box(cell.left() + margin + indicator / 2, cell.center().y());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box);
            QCOMPARE(Checks(list), QList<bool>({false, true, false}));
            chooser->cancel()->click();
        });
    }

    // Enter is OK, from the list or the filter, whatever button was
    // clicked last: the box then holds exactly the chosen shapes' lines,
    // in file order, and their count.
    void enterConvertsTheChosenShapes() {
        BrowseTheScene();
        QCOMPARE(form_->Label3->text(), QString("11"));
        Choose([](ShapeChooserDialog* chooser) {
            QTest::keyClick(chooser->list(), Qt::Key_Space);  // not the racing line
            QTest::keyClick(chooser->list(), Qt::Key_Return);
        });
        QCOMPARE(BoxBytes(), kInnerWall + kPitLane);
        QCOMPARE(form_->Label3->text(), QString("7"));

        // Each opening checks the shapes last chosen from the file.
        Choose([](ShapeChooserDialog* chooser) {
            QCOMPARE(Checks(chooser->list()), QList<bool>({false, true, true}));
            QTest::mouseClick(chooser->select_none(), Qt::LeftButton);
            TypeFilter(chooser, "racing");
            QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
            QTest::keyClick(chooser->filter(), Qt::Key_Enter);
        });
        QCOMPARE(BoxBytes(), kRacingLine);
        QCOMPARE(form_->Label3->text(), QString("4"));

        // Nothing checked: an empty box.
        Choose([](ShapeChooserDialog* chooser) {
            QTest::mouseClick(chooser->select_none(), Qt::LeftButton);
            QTest::keyClick(chooser->list(), Qt::Key_Return);
        });
        QCOMPARE(BoxBytes(), ""s);
        QCOMPARE(form_->Label3->text(), QString("0"));

        // Browse still converts every shape.
        Browse(ExamplePath("scene.ase"));
        QCOMPARE(BoxBytes(), kRacingLine + kInnerWall + kPitLane);
    }

    // After OK the box is the box: the shape preview follows it, each shape
    // in its colour, and Save As writes it, as after any change.
    void previewAndSaveAsFollowTheChosenShapes() {
        ShapePreview* preview = PreviewOfTheScene();
        QVERIFY(preview != nullptr);
        Choose([](ShapeChooserDialog* chooser) {
            TypeFilter(chooser, "walls");
            QTest::mouseClick(chooser->select_none(), Qt::LeftButton);
            TypeFilter(chooser, "");
            QTest::keyClick(chooser->list(), Qt::Key_Return);
        });
        QTRY_VERIFY(preview->status()->fullText().startsWith("7 points"));
        // Each chosen shape in the colour it had in the whole scene.
        const Inks chosen = PictureInks(preview);
        QVERIFY(chosen.strong[0] > 0);
        QCOMPARE(chosen.strong[1], 0);
        QVERIFY(chosen.strong[2] > 0);
        ChooseInDialog(Path("chosen"));
        QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
        QCOMPARE(ase2heat::testing::ReadFileBytes(Path("chosen.txt")), kRacingLine + kPitLane);
    }

    // While the chooser is open the preview shows what OK takes: the
    // checked rows' shapes in their colours, the others faint, the current
    // row's drawn wide; a toggle, Select all, Select none, the filter and a
    // move down the list each redraw it, and closing gives the picture back.
    // examples/scene.ase: Racing line (the first colour), InnerWall (the
    // second), Pit lane (the third).
    void thePreviewShowsTheChoice() {
        ShapePreview* preview = PreviewOfTheScene();
        QVERIFY(preview != nullptr);
        const Inks before = PictureInks(preview);
        for (int shape = 0; shape < 3; ++shape) {
            QVERIFY(before.strong[shape] > 0);
        }
        const auto strong = [](const Inks& inks) {
            return std::vector<bool>{inks.strong[0] > 0, inks.strong[1] > 0, inks.strong[2] > 0};
        };
        const auto faint = [](const Inks& inks) {
            return std::vector<bool>{inks.faint[0] > 0, inks.faint[1] > 0, inks.faint[2] > 0};
        };
        Choose([&](ShapeChooserDialog* chooser) {
            // All checked, the first row current: its shape drawn wide.
            Inks now = PictureInks(preview);
            QCOMPARE(strong(now), std::vector<bool>({true, true, true}));
            QVERIFY2(now.strong[0] > 2 * before.strong[0],
                     qPrintable(QString::number(now.strong[0])));
            QVERIFY(now.strong[1] < 2 * before.strong[1]);
            // Space unchecks it: faint, still wide.
            chooser->list()->setFocus();
            QTest::keyClick(chooser->list(), Qt::Key_Space);
            now = PictureInks(preview);
            QCOMPARE(strong(now), std::vector<bool>({false, true, true}));
            QVERIFY(now.faint[0] > 2 * before.strong[0]);
            QTest::mouseClick(chooser->select_none(), Qt::LeftButton);
            now = PictureInks(preview);
            QCOMPARE(strong(now), std::vector<bool>({false, false, false}));
            QCOMPARE(faint(now), std::vector<bool>({true, true, true}));
            QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
            QCOMPARE(strong(PictureInks(preview)), std::vector<bool>({true, true, true}));
            // The filter hides two: OK would take InnerWall alone, now current.
            TypeFilter(chooser, "walls");
            now = PictureInks(preview);
            QCOMPARE(strong(now), std::vector<bool>({false, true, false}));
            QVERIFY(now.strong[1] > 2 * before.strong[1]);
            // Down the whole list: Pit lane current, drawn wide.
            TypeFilter(chooser, "");
            chooser->list()->setFocus();
            QTest::keyClick(chooser->list(), Qt::Key_Down);
            QTest::keyClick(chooser->list(), Qt::Key_Down);
            now = PictureInks(preview);
            QCOMPARE(strong(now), std::vector<bool>({true, true, true}));
            QVERIFY(now.strong[0] < 2 * before.strong[0]);
            QVERIFY(now.strong[2] > 2 * before.strong[2]);
            // Racing line unchecked, Pit lane current: the README's picture.
            QTest::keyClick(chooser->list(), Qt::Key_Home);
            QTest::keyClick(chooser->list(), Qt::Key_Space);
            QTest::keyClick(chooser->list(), Qt::Key_End);
            now = PictureInks(preview);
            QCOMPARE(strong(now), std::vector<bool>({false, true, true}));
            QVERIFY(now.faint[0] > 0);
            QVERIFY(now.strong[2] > 2 * before.strong[2]);
            if (const char* keep = std::getenv("ASE2HEAT_SCREENSHOT_DIR")) {
                // The screen as it is (a real one under Xvfb), the chooser
                // beside the preview, and each window.
                chooser->resize(chooser->width(), preview->frameGeometry().height());
                chooser->move(preview->frameGeometry().left() - chooser->frameGeometry().width(),
                              preview->frameGeometry().top());
                QTest::qWait(300);
                const QRect both = chooser->frameGeometry().united(preview->frameGeometry());
                QGuiApplication::primaryScreen()
                    ->grabWindow(0, both.x(), both.y(), both.width(), both.height())
                    .save(QString(keep) + "/qt_chooser_screen.png");
                chooser->grab().save(QString(keep) + "/qt_chooser.png");
                preview->grab().save(QString(keep) + "/qt_chooser_preview.png");
            }
            QTest::keyClick(chooser->list(), Qt::Key_Escape);
        });
        const Inks after = PictureInks(preview);
        QCOMPARE(after.strong, before.strong);
        QCOMPARE(after.faint, before.faint);
    }

    // A new export that arrives while the chooser drives the preview: the
    // preview follows it, and still shows what OK takes (Racing line
    // unchecked, faint), not the whole file's picture, until the chooser
    // closes.
    void aNewExportKeepsThePreviewShowingTheChoice() {
        using namespace std::chrono_literals;
        const std::string path = Path("driven.ase");
        const std::string scene = ReadFileBytes(ExamplePath("scene.ase"));
        WriteFileBytes(path, scene);
        form_->SetFollowTiming({.settling = 60ms, .polling = 10ms});
        BrowseShapes(path);
        form_->ShowShapePreview();
        auto* preview = form_->findChild<ShapePreview*>();
        QVERIFY(preview != nullptr);
        QTRY_VERIFY(preview->status()->fullText().startsWith("11 points"));
        Choose([&](ShapeChooserDialog* chooser) {
            chooser->list()->setFocus();
            QTest::keyClick(chooser->list(), Qt::Key_Space);
            QCOMPARE(PictureInks(preview).strong[0], 0);
            std::string moved = scene;
            const std::string knot = "-29.6063\t58.2677";
            moved.replace(moved.find(knot), knot.size(), "-25.5\t58.2677");
            WriteFileBytes(path, moved);
            QTRY_VERIFY_WITH_TIMEOUT(BoxBytes().starts_with("vert(-25.5,58.2677,0)"), 20000);
            QTRY_VERIFY(preview->status()->fullText().startsWith("11 points"));
            QTest::qWait(100);
            const Inks now = PictureInks(preview);
            QCOMPARE(now.strong[0], 0);
            QVERIFY(now.faint[0] > 0);
            QVERIFY(now.strong[1] > 0);
            QTest::keyClick(chooser->list(), Qt::Key_Escape);
        });
        QVERIFY(PictureInks(preview).strong[0] > 0);
    }

    // Enter is OK from every control but Cancel, whichever has the focus
    // (Tab moves it from the filter to the list, Select all, Select none,
    // OK and Cancel, as in the Windows window); Esc cancels from each.
    void enterAndEscFromEveryControl() {
        BrowseTheScene();
        const std::string all = kRacingLine + kInnerWall + kPitLane;
        const struct {
            int tabs;
            Qt::Key key;
            std::string box;
        } presses[] = {{0, Qt::Key_Return, kInnerWall + kPitLane},
                       {1, Qt::Key_Return, kInnerWall + kPitLane},
                       {2, Qt::Key_Return, kInnerWall + kPitLane},
                       {3, Qt::Key_Return, kInnerWall + kPitLane},
                       {4, Qt::Key_Return, kInnerWall + kPitLane},
                       {5, Qt::Key_Return, all},
                       {0, Qt::Key_Escape, all},
                       {2, Qt::Key_Escape, all},
                       {5, Qt::Key_Escape, all}};
        for (const auto& press : presses) {
            if (BoxBytes() != all) {
                BrowseTheScene();
            }
            Choose([&press](ShapeChooserDialog* chooser) {
                // Not the racing line (unchecked already when last chosen so).
                if (Checks(chooser->list())[0]) {
                    QTest::keyClick(chooser->list(), Qt::Key_Space);
                }
                const QWidget* order[] = {chooser->filter(),     chooser->list(),
                                          chooser->select_all(), chooser->select_none(),
                                          chooser->ok(),         chooser->cancel()};
                for (int tab = 0; tab < press.tabs; ++tab) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                }
                QCOMPARE(QApplication::focusWidget(), order[press.tabs]);
                QTest::keyClick(QApplication::focusWidget(), press.key);
            });
            QCOMPARE(BoxBytes(), press.box);
        }
    }

    // Esc and Cancel change nothing, not even an edited box.
    void escapeCancels() {
        BrowseTheScene();
        form_->Memo1->appendPlainText("edited");
        const std::string box = BoxBytes();
        for (const bool escape : {true, false}) {
            Choose([escape](ShapeChooserDialog* chooser) {
                QTest::keyClick(chooser->list(), Qt::Key_Space);
                if (escape) {
                    QTest::keyClick(chooser->list(), Qt::Key_Escape);
                } else {
                    QTest::mouseClick(chooser->cancel(), Qt::LeftButton);
                }
            });
            QCOMPARE(BoxBytes(), box);
            QCOMPARE(form_->Label3->text(), QString("11"));
        }
    }

    // The choice is the file's, by names, for the window's life: a new
    // export converts the shapes chosen, a chosen name gone is dropped and
    // said, and the chooser opens with what is left; when none is left the
    // box is kept and the window says so.
    void aNewExportKeepsTheChoice() {
        using namespace std::chrono_literals;
        const std::string scene = ase2heat::testing::ReadFileBytes(ExamplePath("scene.ase"));
        const std::string path = Path("loop.ase");
        WriteFileBytes(path, scene);
        form_->SetFollowTiming({.settling = 60ms, .polling = 10ms});
        BrowseShapes(path);
        Choose([](ShapeChooserDialog* chooser) {
            QTest::keyClick(chooser->list(), Qt::Key_Space);  // not the racing line
            QTest::keyClick(chooser->list(), Qt::Key_Return);
        });
        QCOMPARE(BoxBytes(), kInnerWall + kPitLane);

        // Written again, the pit lane renamed: the inner wall alone.
        WriteFileBytes(path, ase2heat::testing::Renamed(scene, "\"Pit lane\"", "\"Pit road\""));
        QTRY_COMPARE_WITH_TIMEOUT(BoxBytes(), kInnerWall, 10000);
        QCOMPARE(form_->Label3->text(), QString("4"));
        QVERIFY(form_->Label4->isVisible());
        QCOMPARE(form_->Label4->text(), QString("No longer in the file: Pit lane"));
        QTRY_VERIFY_WITH_TIMEOUT(OffersShapes(*form_), 20000);
        Choose([](ShapeChooserDialog* chooser) {
            QCOMPARE(Column(chooser->list(), 0),
                     QStringList({"Racing line", "InnerWall", "Pit road"}));
            QCOMPARE(Checks(chooser->list()), QList<bool>({false, true, false}));
            chooser->reject();
        });

        // Back again: the pit lane was dropped from the choice.
        WriteFileBytes(path, scene + "\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Label4->isVisible(), 10000);
        QCOMPARE(BoxBytes(), kInnerWall);

        // No chosen shape left: the box is kept, and the window says so.
        WriteFileBytes(path, ase2heat::testing::Renamed(scene, "InnerWall", "OuterWall"));
        QTRY_VERIFY_WITH_TIMEOUT(form_->Label4->isVisible(), 10000);
        QCOMPARE(form_->Label4->text(), QString("None of the chosen shapes is in the file now"));
        QCOMPARE(BoxBytes(), kInnerWall);

        // Browse still converts every shape, and follows them all; the
        // chooser still opens with the file's choice.
        WriteFileBytes(path, scene);
        Browse(path);
        QCOMPARE(BoxBytes(), kRacingLine + kInnerWall + kPitLane);
        QTRY_VERIFY_WITH_TIMEOUT(OffersShapes(*form_), 20000);
        Choose([](ShapeChooserDialog* chooser) {
            QCOMPARE(Checks(chooser->list()), QList<bool>({false, true, false}));
            chooser->reject();
        });
    }

    // An export that arrives while the chooser is open fills the box, and
    // OK then converts the shapes checked, as listed when it opened, from
    // the new export, even while the new export's shapes are still being
    // read (a file of many shapes takes a moment).
    void anExportWhileTheChooserIsOpen() {
        using namespace std::chrono_literals;
        const std::string path = Path("open.ase");
        const std::string many = ManyShapes(100000);
        WriteFileBytes(path, many);
        form_->SetFollowTiming({.settling = 60ms, .polling = 10ms});
        BrowseShapes(path);
        Choose([&](ShapeChooserDialog* chooser) {
            QTest::keyClick(chooser->list(), Qt::Key_Space);  // not the first shape
            std::string moved = many;
            const std::string knot = "KNOT\t0\t1\t1.5";
            moved.replace(moved.find(knot), knot.size(), "KNOT\t0\t7\t1.5");
            WriteFileBytes(path, moved);
            // Browse converted every shape, and so does the new export.
            QTRY_VERIFY_WITH_TIMEOUT(BoxBytes().starts_with("vert(0,1.5,0)\r\nvert(7,1.5,0)\r\n"),
                                     20000);
            QTest::keyClick(chooser->list(), Qt::Key_Return);
        });
        QVERIFY(BoxBytes().starts_with("vert(7,1.5,0)\r\nvert(2,1.5,0)\r\n"));
        QCOMPARE(form_->Label3->text(), QString("99999"));
    }

    // A file gone since its Browse is reported as Browse reports it: the
    // box emptied, the count kept.
    void aFileGoneSinceBrowseIsReported() {
        const std::string copy = Path("gone.ase");
        std::filesystem::copy_file(ExamplePath("scene.ase"), copy);
        BrowseShapes(copy);
        std::filesystem::remove(copy);
        Report report;
        Choose([&report](ShapeChooserDialog* chooser) {
            ReadErrorBox(report);
            QTest::keyClick(chooser->list(), Qt::Key_Return);
        });
        QVERIFY(report.shown);
        QCOMPARE(report.text, QString("File not found."));
        QCOMPARE(report.icon, QMessageBox::Critical);
        QCOMPARE(BoxBytes(), ""s);
        QCOMPARE(form_->Label3->text(), QString("11"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // OK converts exactly the checked rows the list shows: a row the
    // filter hides is not converted, checked or not, and the line under
    // the list says what OK will take. Select all and Select none act on
    // the rows shown. Each opening checks what OK converted last, with the
    // filter empty: a checked row the filter hid then opens unchecked.
    void okConvertsOnlyTheRowsShown() {
        BrowseTheScene();
        enum class Click { kNothing, kSelectAll, kSelectNone };
        const struct {
            QList<bool> opens;  // the checks as the chooser opens
            QString typed;
            Click click;
            QString line;
            std::string box;
        } cases[] = {
            {{true, true, true},
             "pit",
             Click::kNothing,
             "1 of 1 shape chosen, 2 hidden by the filter",
             kPitLane},
            // The pit lane stays checked, hidden: not converted.
            {{false, false, true},
             "in",
             Click::kSelectAll,
             "2 of 2 shapes chosen, 1 hidden by the filter",
             kRacingLine + kInnerWall},
            {{true, true, false},
             "walls",
             Click::kSelectNone,
             "0 of 1 shape chosen, 2 hidden by the filter",
             ""},
            {{false, false, false},
             "",
             Click::kSelectAll,
             "3 of 3 shapes chosen",
             kRacingLine + kInnerWall + kPitLane},
        };
        for (const auto& c : cases) {
            Choose([&c](ShapeChooserDialog* chooser) {
                QCOMPARE(chooser->filter()->text(), QString());
                QCOMPARE(Checks(chooser->list()), c.opens);
                TypeFilter(chooser, c.typed);
                if (c.click == Click::kSelectAll) {
                    QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
                } else if (c.click == Click::kSelectNone) {
                    QTest::mouseClick(chooser->select_none(), Qt::LeftButton);
                }
                QCOMPARE(chooser->checked_line()->text(), c.line);
                QTest::keyClick(chooser->filter(), Qt::Key_Return);
            });
            QCOMPARE(BoxBytes(), c.box);
        }
        // Checks made under one filter stay, but only the rows shown at OK
        // are converted.
        Choose([](ShapeChooserDialog* chooser) {
            QTest::mouseClick(chooser->select_none(), Qt::LeftButton);
            TypeFilter(chooser, "racing");
            QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
            TypeFilter(chooser, "pit");
            QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
            TypeFilter(chooser, "a");  // "Racing line", "InnerWall", "Pit lane"
            QCOMPARE(chooser->checked_line()->text(), QString("2 of 3 shapes chosen"));
            TypeFilter(chooser, "lane");
            QCOMPARE(chooser->checked_line()->text(),
                     QString("1 of 1 shape chosen, 2 hidden by the filter"));
            QTest::keyClick(chooser->filter(), Qt::Key_Return);
        });
        QCOMPARE(BoxBytes(), kPitLane);
        QCOMPARE(form_->Label3->text(), QString("3"));
    }

    // Typing goes to the filter as the chooser opens; Down moves into the
    // list, on its first row, where Space toggles it, and a character typed
    // there goes on in the filter.
    void typingGoesToTheFilter() {
        BrowseTheScene();
        Choose([](ShapeChooserDialog* chooser) {
            QCOMPARE(QApplication::focusWidget(), chooser->filter());
            QTest::keyClicks(QApplication::focusWidget(), "wall");
            QCOMPARE(chooser->filter()->text(), QString("wall"));
            QCOMPARE(Column(chooser->list(), 0), QStringList({"InnerWall"}));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QCOMPARE(QApplication::focusWidget(), chooser->list());
            QCOMPARE(chooser->list()->currentIndex().row(), 0);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCOMPARE(Checks(chooser->list()), QList<bool>({false}));
            // Typed in the list, it goes on in the filter.
            QTest::keyClicks(QApplication::focusWidget(), "X");
            QCOMPARE(QApplication::focusWidget(), chooser->filter());
            QCOMPARE(chooser->filter()->text(), QString("wallX"));
            QCOMPARE(chooser->list()->model()->rowCount(), 0);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
    }

    // Each row chooses its own shape, whatever the shapes inside it: a
    // shape inside another is listed before it, and chosen alone, by its
    // check or by a filter, it gives its own lines only. A file written
    // again since its listing is converted only while each checked row's
    // place still holds its shape.
    void aRowChoosesItsOwnShape() {
        WriteFileBytes(Path("nested.ase"), kOuterStart + kMiddle + kOuterEnd + kBeside);
        const std::string outer = "vert(1,1,0)\r\nvert(5,5,0)\r\n";
        const std::string own_middle = "vert(2,2,0)\r\nvert(4,4,0)\r\n";
        const std::string inner = "vert(3,3,0)\r\n";
        BrowseShapes(Path("nested.ase"));
        Choose([](ShapeChooserDialog* chooser) {
            QCOMPARE(Column(chooser->list(), 0),
                     QStringList({"Inner", "Middle", "Outer", "Beside"}));
            QCOMPARE(Column(chooser->list(), 2), QStringList({"0", "0", "2", "0"}));
            QCOMPARE(Column(chooser->list(), 4), QStringList({"", "", "1 of 2", ""}));
            chooser->reject();
        });
        const struct {
            QString typed;  // the filter, or the row checked alone
            int row;
            std::string box;
        } choices[] = {{"inner", -1, inner},      {"middle", -1, own_middle},
                       {"outer", -1, outer},      {"", 0, inner},
                       {"", 1, own_middle},       {"", 2, outer},
                       {"", 3, "vert(6,6,0)\r\n"}};
        for (const auto& choice : choices) {
            Choose([&choice](ShapeChooserDialog* chooser) {
                TypeFilter(chooser, choice.typed);
                // Checked, whatever OK took last.
                QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
                if (choice.row >= 0) {
                    QTest::mouseClick(chooser->select_none(), Qt::LeftButton);
                    chooser->list()->setFocus();
                    chooser->list()->setCurrentIndex(
                        chooser->list()->model()->index(choice.row, 0));
                    QTest::keyClick(chooser->list(), Qt::Key_Space);
                }
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
            QCOMPARE(BoxBytes(), choice.box);
        }

        // Written again: the inner shape's lines moved, its place the same.
        std::string moved = kMiddle;
        moved.replace(moved.find("3 3"), 3, "7 7");
        WriteFileBytes(Path("nested.ase"), kOuterStart + moved + kOuterEnd + kBeside);
        Choose([](ShapeChooserDialog* chooser) {
            TypeFilter(chooser, "inner");
            QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
            QTest::keyClick(chooser->filter(), Qt::Key_Return);
        });
        QCOMPARE(BoxBytes(), "vert(7,7,0)\r\n"s);
        // Written again with another shape where the inner one was listed.
        WriteFileBytes(Path("nested.ase"), kOuterStart + kBeside + kMiddle + kOuterEnd);
        Report report;
        Choose([&report](ShapeChooserDialog* chooser) {
            TypeFilter(chooser, "inner");
            ReadErrorBox(report);
            QTest::keyClick(chooser->filter(), Qt::Key_Return);
        });
        QCOMPARE(report.text, QString("The file has changed since its shapes were listed."));
        QCOMPARE(BoxBytes(), ""s);
        QVERIFY(!OffersShapes(*form_));
    }

    // A name is shown as UTF-8 where its bytes are UTF-8, otherwise a
    // byte a character (Latin-1); what is converted is the file's bytes.
    // The filter matches what is shown; control bytes show as the listing
    // writes them.
    void namesShowAsPeopleReadThem() {
        const std::string long_name = std::string(1023, 'a') + "\xC3\xA9";
        WriteFileBytes(
            Path("names.ase"),
            "*GROUP \"Pi\xC3\xB1"
            "as\" {\r\n"
            "*SHAPEOBJECT {\r\n*NODE_NAME \"caf\xC3\xA9\"\r\n"
            "*SHAPE_VERTEX_KNOT 0 1 1 0\r\n}\r\n}\r\n"
            "*SHAPEOBJECT {\r\n*NODE_NAME \"caf\xE9\"\r\n"
            "*SHAPE_VERTEX_KNOT 0 2 2 0\r\n}\r\n"
            "*SHAPEOBJECT {\r\n*NODE_NAME \"\xE2\x82\xAC\t\x1B[1m\"\r\n}\r\n"
            "*SHAPEOBJECT {\r\n*NODE_NAME \"" +
                long_name +
                "\"\r\n}\r\n"
                "*SHAPEOBJECT {\r\n*NODE_NAME \"ls\xE2\x80\xA8rlo\xE2\x80\xAEtxt\"\r\n}\r\n");
        BrowseShapes(Path("names.ase"));
        Choose([](ShapeChooserDialog* chooser) {
            QCOMPARE(Column(chooser->list(), 0),
                     QStringList({QString("caf") + QChar(0xE9), QString("caf") + QChar(0xE9),
                                  QString(QChar(0x20AC)) + "\\t" + QChar(0x1B) + "[1m",
                                  QString(1023, 'a') + "...",
                                  // Neither cut after its first line nor read backwards.
                                  "ls\\xe2\\x80\\xa8rlo\\xe2\\x80\\xaetxt"}));
            QCOMPARE(Column(chooser->list(), 1),
                     QStringList({QString("/Pi") + QChar(0xF1) + "as", "", "", "", ""}));
            TypeFilter(chooser, QString(QChar(0x20AC)));
            QCOMPARE(Column(chooser->list(), 0).size(), 1);
            TypeFilter(chooser, QString("pi") + QChar(0xF1));
            QCOMPARE(Column(chooser->list(), 0).size(), 1);
            TypeFilter(chooser, QString("CAF") + QChar(0xE9));
            QCOMPARE(Column(chooser->list(), 0).size(), 2);
            QTest::keyClick(chooser->filter(), Qt::Key_Down);
            QTest::keyClick(chooser->list(), Qt::Key_Space);  // not the UTF-8 one
            QTest::keyClick(chooser->list(), Qt::Key_Return);
        });
        QCOMPARE(BoxBytes(), "vert(2,2,0)\r\n"s);
    }

    // A file of 100,000 shapes opens in the chooser, whose filter narrows
    // it and whose rows can all be reached.
    void aHundredThousandShapes() {
        WriteFileBytes(Path("many.ase"), ManyShapes(100000));
        BrowseShapes(Path("many.ase"));
        QCOMPARE(form_->Label3->text(), QString("100000"));
        Choose([](ShapeChooserDialog* chooser) {
            QTreeView* list = chooser->list();
            QCOMPARE(list->model()->rowCount(), 100000);
            QCOMPARE(chooser->checked_line()->text(), QString("100000 of 100000 shapes chosen"));
            const QModelIndex last = list->model()->index(99999, 0);
            QCOMPARE(last.data().toString(), QString("Shape 099999"));
            QVERIFY(!list->viewport()->rect().contains(list->visualRect(last)));
            QTest::keyClick(list, Qt::Key_End);
            QCOMPARE(list->currentIndex().row(), 99999);
            QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(last)));
            TypeFilter(chooser, "tens");
            QCOMPARE(list->model()->rowCount(), 10000);
            TypeFilter(chooser, "99999");
            QCOMPARE(Column(list, 0), QStringList({"Shape 099999"}));
            TypeFilter(chooser, "");
            QTest::mouseClick(chooser->select_none(), Qt::LeftButton);
            TypeFilter(chooser, "Shape 09999");
            QTest::mouseClick(chooser->select_all(), Qt::LeftButton);
            QCOMPARE(chooser->checked_line()->text(),
                     QString("10 of 10 shapes chosen, 99990 hidden by the filter"));
            QTest::keyClick(chooser->filter(), Qt::Key_Return);
        });
        std::string expected;
        for (int i = 99990; i < 100000; ++i) {
            expected += "vert(" + std::to_string(i) + ",1.5,0)\r\n";
        }
        QCOMPARE(BoxBytes(), expected);
        QCOMPARE(form_->Label3->text(), QString("10"));
    }

    // The window goes while the shapes of a large file are still read:
    // nothing crashes, nothing waits long, and no rows reach it afterwards.
    void closingWhileShapesAreRead() {
        WriteFileBytes(Path("many.ase"), ManyShapes(100000));
        for (int i = 0; i < 3; ++i) {
            {
                TForm1 form;
                Browse(form, Path("many.ase"));
            }
            QCoreApplication::processEvents();
        }
    }
};

QTEST_MAIN(ShapeChooserTest)
#include "shape_chooser_test.moc"
