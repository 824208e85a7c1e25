// The shape preview in the Qt window, and the command line's picture as a
// real SVG renderer draws it, both read back as pixels.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "document_text.hpp"
#include "preview_design.hpp"
#include "shape_canvas.hpp"
#include "shape_preview.hpp"
#include "shape_view.hpp"
#include "status_line.hpp"
#include "test_files.hpp"
#include "tform1.hpp"
#include "window_driver.hpp"

namespace {

using ase2heat::shape::ShapeView;
using ase2heat::shape::ViewPoint;
using ase2heat::testing::DropFile;

// An open square, drawn from (0,0) anticlockwise to (0,10), and a triangle.
const char kSquare[] = "vert(0,0,0)\r\nvert(10,0,0)\r\nvert(10,10,0)\r\nvert(0,10,0)\r\n";
const char kTriangle[] = "vert(0,0,0)\r\nvert(20,0,0)\r\nvert(10,15,0)\r\n";

bool Inked(const QImage& image, const ViewPoint& p) {
    // Antialiased: any pixel of the 3 x 3 around it darker than light grey.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c =
                image.pixelColor(static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy);
            if (c.lightness() < 200) {
                return true;
            }
        }
    }
    return false;
}

int InkedPixels(const QImage& image) {
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            inked += image.pixelColor(x, y).lightness() < 200 ? 1 : 0;
        }
    }
    return inked;
}

bool Blank(const QImage& image, const ViewPoint& p) {
    return image.pixelColor(static_cast<int>(p.x), static_cast<int>(p.y)) == QColor(Qt::white);
}

ViewPoint Between(const ViewPoint& a, const ViewPoint& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Ink along each edge between the corners (away from the arrowheads at the
// middle), none inside; the first point ringed in green, the last squared
// in red.
void CheckPicture(const QImage& image, const std::vector<ViewPoint>& corners) {
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        for (const double t : {0.25, 0.4, 0.75}) {
            QVERIFY2(Inked(image, Between(corners[i], corners[i + 1], t)),
                     qPrintable(QString("edge %1 at %2").arg(i).arg(t)));
        }
    }
    ViewPoint centre{0, 0};
    for (const ViewPoint& c : corners) {
        centre = {centre.x + c.x / corners.size(), centre.y + c.y / corners.size()};
    }
    QVERIFY(Blank(image, centre));
    // The ring's right-hand side, 6 pixels from the first point.
    const QColor ring = image.pixelColor(static_cast<int>(corners.front().x + 6),
                                         static_cast<int>(corners.front().y));
    QVERIFY2(ring.green() > ring.red() + 40 && ring.green() > ring.blue() + 40,
             qPrintable(ring.name()));
    const QColor square = image.pixelColor(static_cast<int>(corners.back().x + 2),
                                           static_cast<int>(corners.back().y + 2));
    QVERIFY2(square.red() > 150 && square.green() < 80 && square.blue() < 80,
             qPrintable(square.name()));
}

// Wheel notches (negative: towards the user) over widget at, zoomed by
// before this returns (the canvas zooms by the notches queued together).
void Wheel(QWidget* widget, QPointF at, int notches) {
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    QCoreApplication::sendPostedEvents(widget, QEvent::MetaCall);
}

class PaintCounter : public QObject {
  public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

int RedPixels(const QImage& image) {
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
        }
    }
    return red;
}

std::vector<ViewPoint> Corners(const ase2heat::shape::Shape& shape, const ShapeView& view) {
    std::vector<ViewPoint> corners;
    for (const auto& p : shape.points) {
        corners.push_back(view.ToView(p));
    }
    return corners;
}

// Two shapes, a group's and one of its own, of three points each: lines 1
// to 3 of the box are Fence01's, 4 to 6 Helix's, and the game steps from
// (100,100) to (0,200) between them.
const char kTwoShapes[] =
    "*GROUP \"Fences\" {\n*SHAPEOBJECT {\n*NODE_NAME \"Fence01\"\n*SHAPE_LINE 0 {\n"
    "*SHAPE_VERTEX_KNOT 0 0 0 0\n*SHAPE_VERTEX_KNOT 1 100 0 0\n*SHAPE_VERTEX_KNOT 2 100 100 0\n"
    "}\n}\n}\n*SHAPEOBJECT {\n*NODE_NAME \"Helix\"\n*SHAPE_LINE 0 {\n"
    "*SHAPE_VERTEX_KNOT 0 0 200 0\n*SHAPE_VERTEX_KNOT 1 100 200 0\n"
    "*SHAPE_VERTEX_KNOT 2 100 300 0\n}\n}\n";

QColor Colour(const ase2heat::shape::style::Colour& colour) {
    return {colour.red, colour.green, colour.blue};
}

// Whether a pixel of the 5 x 5 around p is of colour, which antialiasing
// blends with the white: each channel as far from white as colour's is,
// times one amount.
bool Coloured(const QImage& image, const ViewPoint& p,
              const ase2heat::shape::style::Colour& colour) {
    const int want[3] = {255 - colour.red, 255 - colour.green, 255 - colour.blue};
    const int strongest = std::max({want[0], want[1], want[2]});
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c =
                image.pixelColor(static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy);
            const int got[3] = {255 - c.red(), 255 - c.green(), 255 - c.blue()};
            const int channel = static_cast<int>(std::max_element(want, want + 3) - want);
            const double amount = static_cast<double>(got[channel]) / strongest;
            if (amount < 0.4) {
                continue;
            }
            bool same = true;
            for (int i = 0; i < 3; ++i) {
                same = same && std::abs(got[i] - amount * want[i]) < 24;
            }
            if (same) {
                return true;
            }
        }
    }
    return false;
}

// Each segment of points (view coordinates) drawn in colour, away from its
// ends and arrowhead.
void CheckColour(const QImage& image, const std::vector<ViewPoint>& points,
                 const ase2heat::shape::style::Colour& colour) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        for (const double t : {0.2, 0.3, 0.7, 0.8}) {
            const ViewPoint at = Between(points[i], points[i + 1], t);
            QVERIFY2(Coloured(image, at, colour),
                     qPrintable(QString("segment %1 at %2,%3").arg(i).arg(at.x).arg(at.y)));
        }
    }
}

// The jump from a to b: faint and dashed, in no shape's colour.
void CheckJump(const QImage& image, const ViewPoint& a, const ViewPoint& b) {
    namespace style = ase2heat::shape::style;
    int faint = 0;
    int blank = 0;
    for (int i = 10; i <= 90; ++i) {
        const ViewPoint at = Between(a, b, i / 100.0);
        for (const style::Colour& colour : style::kShapeColours) {
            QVERIFY2(!Coloured(image, at, colour), qPrintable(QString::number(i)));
        }
        bool grey = false;
        bool white = true;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c =
                    image.pixelColor(static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy);
                white = white && c == QColor(Qt::white);
                grey = grey || (c != QColor(Qt::white) && std::abs(c.red() - c.blue()) < 16 &&
                                std::abs(c.red() - c.green()) < 16);
            }
        }
        faint += grey ? 1 : 0;
        blank += white ? 1 : 0;
    }
    QVERIFY2(faint > 10, qPrintable(QString::number(faint)));
    QVERIFY2(blank > 5, qPrintable(QString::number(blank)));  // dashed
}

}  // namespace

class ShapePreviewTest : public QObject {
    Q_OBJECT

  private:
    // Each test's window, made new for each by init() and shown by the
    // tests that need it shown.
    std::unique_ptr<TForm1> form_;

    // The preview of the box, open and up to date with it.
    ShapePreview* OpenPreview() {
        form_->ShowShapePreview();
        auto* preview = form_->findChild<ShapePreview*>();
        if (preview != nullptr) {
            QTest::qWait(300);  // the box's last change is read after a pause
        }
        return preview;
    }

    // The box set to text, and its preview open on it.
    ShapePreview* PreviewOf(const QString& text) {
        form_->Memo1->setPlainText(text);
        return OpenPreview();
    }

    static QImage Picture(ShapePreview* preview) { return preview->canvas()->grab().toImage(); }

    // The preview of kTwoShapes converted from a file in dir, drawn.
    ShapePreview* PreviewOfTwoShapes(const ase2heat::testing::TempDir& dir) {
        const std::string ase = dir / "two.ase";
        ase2heat::testing::WriteFileBytes(ase, kTwoShapes);
        form_->show();
        DropFile(*form_, QString::fromStdString(ase));
        ShapePreview* preview = OpenPreview();
        if (preview != nullptr) {
            preview->canvas()->FinishPicture();
        }
        return preview;
    }

    // Where line (from 1) of the box starts: a conversion's lines may be
    // one block, each ended by a line separator, which is one character.
    static int LineStart(TForm1& form, int line) {
        const QStringList lines = form.Memo1->toPlainText().split('\n');
        int at = 0;
        for (int i = 0; i + 1 < line; ++i) {
            at += static_cast<int>(lines[i].size()) + 1;
        }
        return at;
    }

  private slots:
    void init() { form_ = std::make_unique<TForm1>(); }
    void cleanup() { form_.reset(); }

    // The box's context menu keeps its edit items and ends with the preview,
    // in the window's font.
    void contextMenuOpensThePreview() {
        form_->show();
        QStringList items;
        QFont menu_font;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            for (QAction* action : menu->actions()) {
                items << (action->isSeparator() ? "-" : action->text().remove('&').split('\t')[0]);
            }
            menu_font = menu->font();
            menu->actions().last()->trigger();
            menu->close();
        });
        emit form_->Memo1->customContextMenuRequested(QPoint(10, 10));
        QVERIFY(items.contains("Undo"));
        QVERIFY(items.contains("Cut"));
        QVERIFY(items.contains("Copy"));
        QVERIFY(items.contains("Paste"));
        QVERIFY(items.contains("Delete"));
        QVERIFY(items.contains("Select All"));
        QCOMPARE(items.mid(items.size() - 2), QStringList({"-", "Shape preview"}));
        QCOMPARE(menu_font.pixelSize(), form_->font().pixelSize());
        auto* preview = form_->findChild<ShapePreview*>();
        QVERIFY(preview != nullptr && preview->isVisible());
        QCOMPARE(preview->windowTitle(), QString("Shape preview"));
        // Asked again, the same window comes to the front.
        form_->ShowShapePreview();
        QCOMPARE(form_->findChildren<ShapePreview*>().size(), 1);
    }

    // A paste is one line per vertex, as the box's lines are in the
    // Windows window too, and the preview draws every vertex of it: lines
    // ended by a lone CR or LF, and lines ended by Unicode's line and
    // paragraph separators, which another program's copy may hold (each
    // ends a line in the box too, Shift+Enter types the first, and is
    // saved as CR LF).
    void aPasteEndsItsLinesAsTheWindowsBoxDoes_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("status");
        QTest::newRow("lone CR and LF")
            << QString(
                   "vert(1,1,0)\rvert(5,1,0)\rvert(5,4,0)\r\nvert(1,4,0)\nvert(1,2,0)\n\rvert(3,3,"
                   "0)\r")
            << QString(
                   "vert(1,1,0)\r\nvert(5,1,0)\r\nvert(5,4,0)\r\nvert(1,4,0)\r\nvert(1,2,0)\r\n"
                   "\r\nvert(3,3,0)\r\n")
            << QString("6 points, x 1 to 5, y 1 to 4");
        QTest::newRow("Unicode's separators")
            << QString::fromUtf16(
                   u"vert(1,1,0)\u2028vert(5,1,0)\u2029vert(5,4,0)\r\nvert(1,4,0)\u2028\u2028")
            << QString("vert(1,1,0)\r\nvert(5,1,0)\r\nvert(5,4,0)\r\nvert(1,4,0)\r\n\r\n")
            << QString("4 points, x 1 to 5, y 1 to 4");
    }
    void aPasteEndsItsLinesAsTheWindowsBoxDoes() {
        QFETCH(QString, pasted);
        QFETCH(QString, box);
        QFETCH(QString, status);
        QApplication::clipboard()->setText(pasted);
        form_->Memo1->paste();
        QCOMPARE(QString::fromLatin1(DocumentBytes(*form_->Memo1->document())), box);
        ShapePreview* preview = OpenPreview();
        QVERIFY(preview != nullptr);
        QCOMPARE(preview->status()->fullText(), status);
    }

    void drawsASquareAndATriangle_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("square") << QString(kSquare);
        QTest::newRow("triangle") << QString(kTriangle);
    }
    void drawsASquareAndATriangle() {
        QFETCH(QString, text);
        ShapePreview* preview = PreviewOf(text);
        QVERIFY(preview != nullptr);
        const auto shape = ase2heat::shape::ShapeOfText(text.toStdString());
        CheckPicture(Picture(preview), Corners(shape, preview->canvas()->view()));
    }

    // The status line, a click on a point selecting its line, the caret
    // highlighting its line's point, and an edit redrawing the picture.
    void linkedToTheBox() {
        form_->show();
        ShapePreview* preview = PreviewOf(QString(kSquare) + "vert(5,null_result,0)\r\n");
        QVERIFY(preview != nullptr);
        QCOMPARE(preview->status()->fullText(),
                 QString("4 points, x 0 to 10, y 0 to 10; 1 line not drawn, the first line 5: "
                         "vert(5,null_result,0)"));

        const auto shape = ase2heat::shape::ShapeOfText(kSquare);
        const ViewPoint third = preview->canvas()->view().ToView(shape.points[2]);
        const QPoint at(static_cast<int>(third.x), static_cast<int>(third.y));
        QTest::mouseMove(preview->canvas(), at);
        QCOMPARE(preview->status()->fullText(), QString("line 3: x 10, y 10"));
        QTest::mouseClick(preview->canvas(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(form_->Memo1->textCursor().selectedText(), QString("vert(10,10,0)"));

        QTextCursor cursor = form_->Memo1->textCursor();
        cursor.setPosition(form_->Memo1->document()->findBlockByNumber(1).position() + 3);
        form_->Memo1->setTextCursor(cursor);
        QCOMPARE(preview->canvas()->highlighted(), std::optional<std::size_t>(1));

        form_->Memo1->appendPlainText("vert(20,20,0)");
        QTest::qWait(300);
        QVERIFY(preview->status()->fullText().startsWith("5 points, x 0 to 20"));
    }

    // Ninety notches into the square's bottom edge: the edge crosses the
    // whole picture at the pointer's height, nothing else shows, and no
    // corner's mark has wrapped around into a solid colour.
    // Wheel notches queued behind one make one zoom with it, as in the
    // Windows window: a flick costs one zoom and one pick, not one a notch
    // (a pick over a ten-million-point track seen as a speck, some 15 ms).
    // A look at the view queued between the notches finds it not zoomed
    // yet; once the queue is through, it is zoomed by them all.
    void queuedWheelNotchesMakeOneZoom() {
        ShapePreview* preview = PreviewOf(kSquare);
        QVERIFY(preview != nullptr);
        ShapeCanvas* canvas = preview->canvas();
        const auto width = [canvas] {
            return canvas->view().ToView(10, 0).x - canvas->view().ToView(0, 0).x;
        };
        const double before = width();
        const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
        const auto post_notches = [&](int notches) {
            for (int notch = 0; notch < notches; ++notch) {
                QApplication::postEvent(
                    canvas,
                    new QWheelEvent(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 120),
                                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
            }
        };
        post_notches(3);
        double between = 0;
        QMetaObject::invokeMethod(
            canvas, [&] { between = width(); }, Qt::QueuedConnection);
        post_notches(3);
        QCoreApplication::sendPostedEvents(canvas);
        QCoreApplication::sendPostedEvents(canvas);
        QCOMPARE(between, before);
        QVERIFY(std::abs(width() / before - std::pow(1.25, 6)) < 1e-9);
    }

    // On a screen of two device pixels a pixel (the test is run so as
    // shape_preview_tests_two_device_pixels), the picture is drawn in the
    // screen's own pixels: the square's bottom edge is two device rows of
    // the path's colour across, where a picture drawn a pixel a pixel and
    // stretched shows four rows of a blur of it.
    void sharpOnAScreenOfTwoDevicePixelsAPixel() {
        ShapePreview* preview = PreviewOf(kSquare);
        QVERIFY(preview != nullptr);
        if (preview->canvas()->devicePixelRatioF() != 2) {
            QSKIP("run with QT_SCALE_FACTOR=2 (ctest's shape_preview_tests_two_device_pixels)");
        }
        preview->canvas()->FinishPicture();
        const QImage image = Picture(preview);
        QCOMPARE(image.width(), 2 * preview->canvas()->width());
        const int x = image.width() * 3 / 8;  // clear of the corners and the arrow
        int inked = 0;
        int path_coloured = 0;
        for (int y = image.height() / 2; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            inked += pixel != QColor(Qt::white) ? 1 : 0;
            path_coloured += pixel == QColor(0, 0, 0x80) ? 1 : 0;
        }
        QCOMPARE(inked, 2);
        QCOMPARE(path_coloured, 2);
    }

    void deepZoomShowsTheEdge() {
        ShapePreview* preview = PreviewOf(kSquare);
        QVERIFY(preview != nullptr);
        const auto shape = ase2heat::shape::ShapeOfText(kSquare);
        const std::vector<ViewPoint> corners = Corners(shape, preview->canvas()->view());
        const ViewPoint on_edge = Between(corners[0], corners[1], 0.4);
        const QPointF at(std::round(on_edge.x), std::round(on_edge.y));
        for (int notch = 0; notch < 90; ++notch) {
            Wheel(preview->canvas(), at, 1);
        }
        const QImage image = Picture(preview);
        for (const int x : {2, image.width() / 3, image.width() - 3}) {
            QVERIFY2(Inked(image, {double(x), at.y()}), qPrintable(QString::number(x)));
            QVERIFY(Blank(image, {double(x), at.y() - 8}));
            QVERIFY(Blank(image, {double(x), at.y() + 8}));
        }
        QCOMPARE(RedPixels(image), 0);
    }

    // A dropped file's shape is fitted whole, however the last one was
    // zoomed; an edit in the box keeps the view the user chose.
    void newFileFitsItsShapeAndEditsKeepTheView() {
        form_->show();
        ShapePreview* preview = PreviewOf(kSquare);
        QVERIFY(preview != nullptr);
        ShapeCanvas* canvas = preview->canvas();
        for (int notch = 0; notch < 12; ++notch) {
            Wheel(canvas, QPointF(30, 40), 1);
        }
        const ViewPoint zoomed = canvas->view().ToView(10, 10);
        form_->Memo1->appendPlainText("vert(5,5,0)");
        QTest::qWait(300);
        QVERIFY(preview->status()->fullText().startsWith("5 points"));
        QCOMPARE(canvas->view().ToView(10, 10).x, zoomed.x);
        QCOMPARE(canvas->view().ToView(10, 10).y, zoomed.y);

        DropFile(*form_, ase2heat::testing::ExamplePath("track.ase").c_str());
        QTest::qWait(500);
        const auto track = ase2heat::shape::ShapeOfText(DocumentBytes(*form_->Memo1->document()));
        QCOMPARE(track.points.size(), std::size_t{6});
        const ShapeView fitted = ShapeView::Fit(track.bounds, canvas->width(), canvas->height(),
                                                ase2heat::shape::style::kMargin);
        for (const auto& p : {track.points.front(), track.points[track.points.size() / 2]}) {
            QCOMPARE(canvas->view().ToView(p).x, fitted.ToView(p).x);
            QCOMPARE(canvas->view().ToView(p).y, fitted.ToView(p).y);
        }
    }

    // The status line is plain text, cut with "..." where the window is too
    // narrow, its whole text kept.
    void statusLineIsPlainAndElided() {
        const QString long_line = "<b>x</b>" + QString(200, 'y');
        ShapePreview* preview = PreviewOf(QString(kSquare) + long_line);
        QVERIFY(preview != nullptr);
        preview->resize(300, 300);
        QTest::qWait(50);
        StatusLine* status = preview->status();
        QCOMPARE(status->textFormat(), Qt::PlainText);
        QVERIFY(status->fullText().endsWith("5: " + long_line));
        QVERIFY2(status->text().endsWith(QChar(0x2026)), qPrintable(status->text()));
        QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <=
                status->contentsRect().width());
    }

    // Closed, the preview reads nothing however the box changes, and catches
    // up when shown again; a caret move that keeps its point repaints
    // nothing.
    void hiddenPreviewCostsNothing() {
        form_->show();
        ShapePreview* preview = PreviewOf(kSquare);
        QVERIFY(preview != nullptr);
        PaintCounter paints;
        preview->canvas()->installEventFilter(&paints);
        QTextCursor cursor = form_->Memo1->textCursor();
        cursor.setPosition(form_->Memo1->document()->findBlockByNumber(1).position() + 1);
        form_->Memo1->setTextCursor(cursor);
        QTest::qWait(50);
        const int after_first_move = paints.count;
        QVERIFY(after_first_move > 0);
        for (int i = 2; i < 8; ++i) {
            cursor.setPosition(form_->Memo1->document()->findBlockByNumber(1).position() + i);
            form_->Memo1->setTextCursor(cursor);
            QTest::qWait(20);
        }
        QCOMPARE(paints.count, after_first_move);

        preview->close();
        form_->Memo1->appendPlainText("vert(20,20,0)");
        QTest::qWait(300);
        QVERIFY(preview->status()->fullText().startsWith("4 points"));
        form_->ShowShapePreview();
        QVERIFY(preview->status()->fullText().startsWith("5 points"));
    }

    // An edit that puts a point far past the kept view's pixels (1e306 in
    // a view of a shape 2 wide) still draws the segments to and from it,
    // leaving the picture up and to the right, at 45 degrees.
    void segmentsToAFarPointAreDrawn() {
        ShapePreview* preview = PreviewOf("vert(0,0,0)\nvert(2,1,0)\nvert(1,2,0)\n");
        QVERIFY(preview != nullptr);
        const ShapeView kept = preview->canvas()->view();
        form_->Memo1->setPlainText("vert(0,0,0)\nvert(2,1,0)\nvert(1e306,1e306,0)\nvert(1,2,0)\n");
        QTest::qWait(300);
        QVERIFY(preview->status()->fullText().startsWith("4 points"));
        QVERIFY(preview->canvas()->view() == kept);
        preview->canvas()->FinishPicture();
        const QImage image = Picture(preview);
        for (const ViewPoint& from : {kept.ToView(2, 1), kept.ToView(1, 2)}) {
            for (const double k : {12.0, 30.0}) {
                const ViewPoint p{from.x + k, from.y - k};
                if (p.x < image.width() - 2 && p.y > 2) {
                    QVERIFY2(Inked(image, p), qPrintable(QString("%1,%2").arg(p.x).arg(p.y)));
                }
            }
        }
    }

    // A picture of 20,000 points is drawn by the worker, not on the window's
    // thread: the window shows the last picture meanwhile (a synchronous
    // one of 50,000 kept it waiting some 200 ms a frame).
    void largePicturesAreDrawnByTheWorker() {
        QString text;
        std::uint32_t seed = 21;
        for (int i = 0; i < 20000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int x = static_cast<int>(seed >> 20) - 2048;
            seed = seed * 1664525u + 1013904223u;
            const int y = static_cast<int>(seed >> 20) - 2048;
            text += QString("vert(%1,%2,0)\n").arg(x).arg(y);
        }
        ShapePreview* preview = PreviewOf(text);
        QVERIFY(preview != nullptr);
        QVERIFY(preview->status()->fullText().startsWith("20000 points"));
        preview->canvas()->FinishPicture();
        QVERIFY(preview->canvas()->PictureFinished());
        Wheel(preview->canvas(), QPointF(100, 100), 1);
        preview->canvas()->repaint();
        QVERIFY(!preview->canvas()->PictureFinished());
        preview->canvas()->FinishPicture();
        QVERIFY(preview->canvas()->PictureFinished());
    }

    // A new file's shape never stands under the last file's picture: until
    // its own picture is finished the canvas is blank, where the last one,
    // of another shape in another view, would show what the box no longer
    // holds.
    void aNewFileIsNotShownWithTheLastFilesPicture() {
        ase2heat::testing::TempDir dir;
        const std::string ase = dir / "knot.ase";
        std::string text = "*SHAPE_LINE 0 {\n";
        for (int i = 0; i < 200000; ++i) {
            text += "*SHAPE_VERTEX_KNOT " + std::to_string(i) + " " +
                    std::to_string(500 + i % 997 * 0.01) + " " +
                    std::to_string(700 + i % 991 * 0.01) + " 0\n";
        }
        ase2heat::testing::WriteFileBytes(ase, text);
        ShapePreview* preview = PreviewOf(kSquare);
        QVERIFY(preview != nullptr);
        ShapeCanvas* canvas = preview->canvas();
        Wheel(canvas, QPointF(canvas->width() / 2.0, canvas->height() / 2.0), -1);
        canvas->FinishPicture();
        QVERIFY(InkedPixels(Picture(preview)) > 0);

        DropFile(*form_, QString::fromStdString(ase));
        // Read back the moment the new shape is known, before its picture
        // can have come back from the worker.
        QElapsedTimer waited;
        waited.start();
        while (!preview->status()->fullText().startsWith("200000 points") &&
               waited.elapsed() < 20000) {
            QCoreApplication::processEvents();
        }
        QVERIFY(preview->status()->fullText().startsWith("200000 points"));
        const QImage meanwhile = canvas->grab().toImage();
        if (!canvas->PictureFinished()) {
            QCOMPARE(InkedPixels(meanwhile), 0);
        }
        canvas->FinishPicture();
        QVERIFY(canvas->PictureFinished());
        QVERIFY(InkedPixels(canvas->grab().toImage()) > 0);
    }

    // The window closed at any moment of its preview's reading of a large
    // box (a slice at a time, then the worker's reading, then the
    // picture's drawing by the worker): the preview goes with it, and what
    // the worker posts back afterwards reaches nothing (ASan: nothing read
    // after it is freed, nothing leaked).
    void closedWhileItsPreviewReadsOrDraws_data() {
        QTest::addColumn<int>("ms");
        for (const int ms : {0, 1, 10, 40, 150, 400, 1000}) {
            QTest::newRow(qPrintable(QString("after %1 ms").arg(ms))) << ms;
        }
    }
    void closedWhileItsPreviewReadsOrDraws() {
        QFETCH(int, ms);
        QString text;
        for (int i = 0; i < 400000; ++i) {
            text += QString("vert(%1,%2,0)\n").arg(i % 1999).arg(i % 2003);
        }
        form_->show();
        form_->Memo1->setPlainText(text);
        form_->ShowShapePreview();
        const QPointer<ShapePreview> preview = form_->findChild<ShapePreview*>();
        QVERIFY(!preview.isNull());
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            QCoreApplication::processEvents();
        }
        form_.reset();
        QVERIFY(preview.isNull());
        // What a worker still had under way is posted back now, if at all.
        QTest::qWait(300);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            QVERIFY(qobject_cast<ShapePreview*>(widget) == nullptr);
        }
    }

    // A box too large to read at once, the preview opened only after its
    // conversion: the reading it starts is of the converted lines, and its
    // picture is drawn by shape too.
    void aLargeBoxPreviewedAfterItsConversion() {
        namespace style = ase2heat::shape::style;
        ase2heat::testing::TempDir dir;
        const std::string ase = dir / "large.ase";
        std::string text;
        for (const char* y : {"0", "200"}) {
            text += "*SHAPEOBJECT {\n*NODE_NAME \"Row" + std::string(y) + "\"\n*SHAPE_LINE 0 {\n";
            for (int i = 0; i < 40000; ++i) {
                text += "*SHAPE_VERTEX_KNOT " + std::to_string(i) + " " +
                        std::to_string(i / 400.0) + " " + y + " 0\n";
            }
            text += "}\n}\n";
        }
        ase2heat::testing::WriteFileBytes(ase, text);
        form_->show();
        DropFile(*form_, QString::fromStdString(ase));
        QTRY_COMPARE_WITH_TIMEOUT(form_->Label3->text(), QString("80000"), 20000);
        QVERIFY(form_->Memo1->document()->characterCount() > (1 << 20));
        ShapePreview* preview = OpenPreview();
        QVERIFY(preview != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(preview->status()->fullText().contains("80000 points"), 20000);
        preview->canvas()->FinishPicture();
        const ShapeView view = preview->canvas()->view();
        const auto at = [&view](double x, double y) { return view.ToView(x, y); };
        const QImage image = Picture(preview);
        CheckColour(image, {at(0, 0), at(99, 0)}, style::kShapeColours[0]);
        CheckColour(image, {at(0, 200), at(99, 200)}, style::kShapeColours[1]);
    }

    // Names that are not text, shapes of one point and of none: hovering
    // names each shape as the chooser's rows show it (a NUL as \0, a name
    // that is not UTF-8 a character a byte), and a name of a megabyte cut,
    // not a megabyte of status line.
    void hostileNamesInTheStatusLine() {
        ase2heat::testing::TempDir dir;
        const std::string ase = dir / "hostile.ase";
        const auto shape = [](const std::string& name, const char* points) {
            return "*SHAPEOBJECT {\n*NODE_NAME \"" + name + "\"\n*SHAPE_LINE 0 {\n" + points +
                   "}\n}\n";
        };
        ase2heat::testing::WriteFileBytes(
            ase, shape("e\x1b]0;owned\x07", "*SHAPE_VERTEX_KNOT 0 0 0 0\n") + shape("empty", "") +
                     shape(std::string("n\0ul\xff", 5), "*SHAPE_VERTEX_KNOT 0 100 0 0\n") +
                     shape(std::string(1 << 20, 'A'), "*SHAPE_VERTEX_KNOT 0 100 100 0\n") +
                     shape("<&]]>--", "*SHAPE_VERTEX_KNOT 0 0 100 0\n"));
        form_->show();
        DropFile(*form_, QString::fromStdString(ase));
        ShapePreview* preview = OpenPreview();
        QVERIFY(preview != nullptr);
        preview->canvas()->FinishPicture();
        const ShapeView view = preview->canvas()->view();
        const struct {
            double x, y;
            int line;
            QString name;
        } points[] = {
            {0, 0, 1, QString("e\x1b]0;owned\x07")},
            {100, 0, 2, QString("n\\0ul") + QChar(0xff)},
            {0, 100, 4, QString("<&]]>--")},
        };
        for (const auto& point : points) {
            const ViewPoint p = view.ToView(point.x, point.y);
            QTest::mouseMove(preview->canvas(),
                             QPoint(static_cast<int>(p.x), static_cast<int>(p.y)));
            const QString status = preview->status()->fullText();
            QVERIFY2(status.startsWith(point.name + QString(", line %1: ").arg(point.line)),
                     status.toUtf8().toPercentEncoding().constData());
            QTest::mouseMove(preview->canvas(), QPoint(2, 2));
        }
        const ViewPoint long_name = view.ToView(100, 100);
        QTest::mouseMove(preview->canvas(),
                         QPoint(static_cast<int>(long_name.x), static_cast<int>(long_name.y)));
        const QString status = preview->status()->fullText();
        QVERIFY2(status.startsWith("AAAA") && status.size() < 4096, qPrintable(status.right(80)));
        QVERIFY2(status.contains(", line 3: x 100, y 100"), qPrintable(status.right(80)));
        for (const QChar c : status) {
            QVERIFY(c.unicode() >= 0x20);
        }
    }

    // Edits a user makes at the shapes' edges: a line typed between the two
    // shapes is of neither, a whole other file pasted over the box is of no
    // shape, and undoing the paste (Ctrl+Z) brings back the lines but not a
    // guess at their shapes: one colour, and no shape named.
    void editsAtTheShapesEdges() {
        namespace style = ase2heat::shape::style;
        ase2heat::testing::TempDir dir;
        ShapePreview* preview = PreviewOfTwoShapes(dir);
        QVERIFY(preview != nullptr);
        const ShapeView view = preview->canvas()->view();
        const auto at = [&view](double x, double y) { return view.ToView(x, y); };

        QTextCursor cursor = form_->Memo1->textCursor();
        cursor.setPosition(LineStart(*form_, 4));
        cursor.insertText("vert(50,150,0)\n");
        QTest::qWait(300);
        preview->canvas()->FinishPicture();
        QImage image = Picture(preview);
        CheckColour(image, {at(0, 0), at(100, 0), at(100, 100)}, style::kShapeColours[0]);
        CheckColour(image, {at(0, 200), at(100, 200), at(100, 300)}, style::kShapeColours[1]);
        QVERIFY2(preview->status()->fullText().endsWith(
                     "; 1 line of no known shape since an edit, drawn in one colour"),
                 qPrintable(preview->status()->fullText()));
        cursor.setPosition(LineStart(*form_, 4));
        form_->Memo1->setTextCursor(cursor);
        QVERIFY2(!preview->status()->fullText().contains("at the caret"),
                 qPrintable(preview->status()->fullText()));

        // The other file, pasted over everything. (Edits are found by
        // comparing the box's lines: a line that stays as it was where it
        // was keeps its shape, so this file shares no line with the box.)
        const char other[] = "vert(5,5,0)\r\nvert(20,0,0)\r\nvert(10,15,0)\r\n";
        QApplication::clipboard()->setText(other);
        form_->Memo1->selectAll();
        form_->Memo1->paste();
        QTest::qWait(300);
        preview->canvas()->FinishPicture();
        const auto pasted = ase2heat::shape::ShapeOfText(other);
        CheckColour(Picture(preview), Corners(pasted, preview->canvas()->view()),
                    style::kPathColour);
        QCOMPARE(preview->status()->fullText(), QString("3 points, x 5 to 20, y 0 to 15"));

        QTest::keyClick(form_->Memo1, Qt::Key_Z, Qt::ControlModifier);
        QTest::qWait(300);
        preview->canvas()->FinishPicture();
        QVERIFY(form_->Memo1->toPlainText().startsWith("vert(0,0,0)\nvert(100,0,0)"));
        QCOMPARE(preview->status()->fullText(), QString("7 points, x 0 to 100, y 0 to 300"));
        CheckColour(Picture(preview),
                    {at(0, 0), at(100, 0), at(100, 100), at(50, 150), at(0, 200), at(100, 200),
                     at(100, 300)},
                    style::kPathColour);
    }

    // A converted file draws each shape object in its own colour, the step
    // between them as a dashed jump; hovering and the caret name the shape;
    // edits keep each line's colour while its shape can be told.
    void eachShapeInItsColour() {
        namespace style = ase2heat::shape::style;
        ase2heat::testing::TempDir dir;
        ShapePreview* preview = PreviewOfTwoShapes(dir);
        QVERIFY(preview != nullptr);
        const ShapeView view = preview->canvas()->view();
        const auto at = [&view](double x, double y) { return view.ToView(x, y); };
        QImage image = Picture(preview);
        image.save(QString::fromStdString(dir / "colours.png"));
        if (const char* keep = std::getenv("ASE2HEAT_SCREENSHOT_DIR")) {
            image.save(QString(keep) + "/qt_preview_colours.png");
        }
        CheckColour(image, {at(0, 0), at(100, 0), at(100, 100)}, style::kShapeColours[0]);
        CheckColour(image, {at(0, 200), at(100, 200), at(100, 300)}, style::kShapeColours[1]);
        CheckJump(image, at(100, 100), at(0, 200));

        const ViewPoint second = at(100, 200);
        QTest::mouseMove(preview->canvas(),
                         QPoint(static_cast<int>(second.x), static_cast<int>(second.y)));
        QCOMPARE(preview->status()->fullText(), QString("Helix, line 5: x 100, y 200"));
        QTest::mouseMove(preview->canvas(), QPoint(2, 2));
        QTextCursor cursor = form_->Memo1->textCursor();
        cursor.setPosition(LineStart(*form_, 5));
        form_->Memo1->setTextCursor(cursor);
        QVERIFY2(preview->status()->fullText().startsWith("Helix at the caret; 6 points"),
                 qPrintable(preview->status()->fullText()));
        cursor.setPosition(LineStart(*form_, 2));
        form_->Memo1->setTextCursor(cursor);
        QVERIFY2(preview->status()->fullText().startsWith("Fence01 at the caret; 6 points"),
                 qPrintable(preview->status()->fullText()));

        // A line typed above them all is of no known shape; the others keep
        // their colours, moved down a line.
        cursor.setPosition(0);
        cursor.insertText("vert(50,-50,0)\n");
        QTest::qWait(300);
        preview->canvas()->FinishPicture();
        image = Picture(preview);
        if (const char* keep = std::getenv("ASE2HEAT_SCREENSHOT_DIR")) {
            image.save(QString(keep) + "/qt_preview_inserted.png");
        }
        QCOMPARE(preview->canvas()->view(), view);  // an edit keeps the view
        CheckColour(image, {at(0, 0), at(100, 0), at(100, 100)}, style::kShapeColours[0]);
        CheckColour(image, {at(0, 200), at(100, 200), at(100, 300)}, style::kShapeColours[1]);
        QVERIFY2(preview->status()->fullText().endsWith(
                     "; 1 line of no known shape since an edit, drawn in one colour"),
                 qPrintable(preview->status()->fullText()));
        // Helix's first line removed: the rest of it is still Helix's.
        cursor.setPosition(LineStart(*form_, 5));
        cursor.setPosition(LineStart(*form_, 6), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QTest::qWait(300);
        preview->canvas()->FinishPicture();
        image = Picture(preview);
        if (const char* keep = std::getenv("ASE2HEAT_SCREENSHOT_DIR")) {
            image.save(QString(keep) + "/qt_preview_removed.png");
        }
        CheckColour(image, {at(100, 200), at(100, 300)}, style::kShapeColours[1]);
        CheckJump(image, at(100, 100), at(100, 200));
        const ViewPoint last = at(100, 300);
        QTest::mouseMove(preview->canvas(),
                         QPoint(static_cast<int>(last.x), static_cast<int>(last.y)));
        QCOMPARE(preview->status()->fullText(), QString("Helix, line 6: x 100, y 300"));

        // A box typed whole is of no shape: one colour, and nothing said.
        form_->Memo1->setPlainText(kSquare);
        QTest::qWait(300);
        preview->canvas()->FinishPicture();
        image = Picture(preview);
        const auto square = ase2heat::shape::ShapeOfText(kSquare);
        const std::vector<ViewPoint> corners = Corners(square, preview->canvas()->view());
        CheckColour(image, corners, style::kPathColour);
        QCOMPARE(preview->status()->fullText(), QString("4 points, x 0 to 10, y 0 to 10"));

        // The example scene's three shapes, each in its colour (the
        // README's picture, when asked for).
        DropFile(*form_, ase2heat::testing::ExamplePath("scene.ase").c_str());
        QTest::qWait(300);
        preview->canvas()->FinishPicture();
        image = Picture(preview);
        for (std::size_t shape = 0; shape < 3; ++shape) {
            const QColor colour = Colour(style::kShapeColours[shape]);
            int pixels = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    pixels += image.pixelColor(x, y) == colour ? 1 : 0;
                }
            }
            QVERIFY2(pixels > 20, qPrintable(QString::number(shape)));
        }
        if (const char* keep = std::getenv("ASE2HEAT_SCREENSHOT_DIR")) {
            form_->grab().save(QString(keep) + "/qt_window_scene.png");
            preview->grab().save(QString(keep) + "/qt_preview_scene.png");
        }
    }

    // The command line's picture through librsvg, as a browser would show it.
    void commandLinePictureRendersTheShape() {
        ase2heat::testing::TempDir dir;
        const QString ase = QString::fromStdString(dir / "square.ase");
        ase2heat::testing::WriteFileBytes(
            ase.toStdString(),
            "*SHAPE_VERTEX_KNOT 0 0 0 0\n*SHAPE_VERTEX_KNOT 1 10 0 0\n"
            "*SHAPE_VERTEX_KNOT 2 10 10 0\n*SHAPE_VERTEX_KNOT 3 0 10 0\n");
        const QString svg = QString::fromStdString(dir / "square.svg");
        const QString png = QString::fromStdString(dir / "square.png");
        QCOMPARE(QProcess::execute(ASE2HEAT_CLI_PATH, {"-q", "-o", "/dev/null", "--svg", svg, ase}),
                 0);
        QCOMPARE(QProcess::execute("rsvg-convert", {svg, "-o", png}), 0);
        const QImage image(png);
        QCOMPARE(image.size(), QSize(800, 600));
        const auto shape = ase2heat::shape::ShapeOfText(kSquare);
        // The picture's own view, with the windows' margin.
        CheckPicture(image, Corners(shape, ShapeView::Fit(shape.bounds, 800, 600,
                                                          ase2heat::shape::style::kMargin)));
    }
};

QTEST_MAIN(ShapePreviewTest)
#include "shape_preview_test.moc"
