#include "tform1.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>

#include "document_text.hpp"
#include "error_report_box.hpp"
#include "file_dialog.hpp"
#include "form_design.hpp"
#include "shape_chooser_dialog.hpp"
#include "shape_preview.hpp"

TForm1* Form1 = nullptr;

namespace {

namespace design = ase2heat::ui::design;

// The designed fonts are Windows fonts; elsewhere the nearest sans serif
// stands in at the same pixel height.
QFont DesignFont(const design::Font& designed) {
    QFont font;
    font.setFamilies({designed.family, "Microsoft Sans Serif", "Tahoma", "Liberation Sans", "Arial",
                      "Nimbus Sans", "Helvetica", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(designed.pixel_height);
    font.setBold(designed.bold);
    return font;
}

QRect Place(const design::Control& control) {
    return {control.place.left, control.place.top, control.place.width, control.place.height};
}

// A widget made as the design says: its caption, place and font.
template <typename Widget>
Widget* Designed(design::ControlId id, QWidget* parent) {
    const design::Control& control = design::Of(id);
    auto* widget = new Widget(parent);
    if constexpr (std::is_same_v<Widget, QGroupBox>) {
        widget->setTitle(control.caption);
    } else if constexpr (!std::is_same_v<Widget, QPlainTextEdit>) {
        widget->setText(control.caption);
    }
    widget->setGeometry(Place(control));
    widget->setFont(DesignFont(*control.font));
    return widget;
}

QString Filter(const design::FileFilter& filter) {
    return QString("%1 (%2)").arg(filter.description, filter.pattern);
}

// Speed buttons are clicked with the mouse only and never take the focus.
QPushButton* SpeedButton(design::ControlId id, QWidget* parent) {
    auto* button = Designed<QPushButton>(id, parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The one local file a drag carries, if that is all it carries.
std::optional<QString> DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().first().isLocalFile()) {
        return std::nullopt;
    }
    return data->urls().first().toLocalFile();
}

// Entering, moving or dropping: the cursor shows whether a drop would be
// taken. A file is only ever read, so the drop is a copy: taken as a move,
// the file manager it came from would delete the user's file.
bool AcceptFileDrag(QDropEvent* event) {
    if (DroppedFile(event->mimeData()) && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    event->ignore();
    return false;
}

std::optional<std::string> LocalPath(const std::optional<QString>& name) {
    if (!name) {
        return std::nullopt;
    }
    return QFile::encodeName(*name).toStdString();
}

}  // namespace

// A wait cursor for as long as a conversion runs, however it ends.
class TForm1::BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), loop_([this] {
          QMetaObject::invokeMethod(
              this, [this] { ase2heat::ui::TakeFollowedExport(*this); }, Qt::QueuedConnection);
      }) {
    setWindowTitle(design::kTitle);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(design::kClientWidth, design::kClientHeight);
    move(design::kLeft, design::kTop);
    setFont(DesignFont(design::kWindowFont));
    CreateControls();
    CreateDialogs();
    setAcceptDrops(true);
    // The box takes text drops itself; file drops on it go to the window.
    Memo1->viewport()->installEventFilter(this);
    // Tab moves the focus, never types: the box is the only control that
    // takes the focus, so the focus stays where it is.
    Memo1->installEventFilter(this);
    // Keys of the window, wherever the focus is in it.
    auto* again = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(again, &QShortcut::activated, this, &TForm1::ConvertAgain);
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, this, &TForm1::Save);
}

void TForm1::CreateControls() {
    using Id = design::ControlId;
    Label1 = Designed<QLabel>(Id::Label1, this);
    Label1->setWordWrap(true);
    Label4 = Designed<QLabel>(Id::Label4, this);
    QPalette red = Label4->palette();
    red.setColor(QPalette::WindowText,
                 QColor(design::kNoticeRed, design::kNoticeGreen, design::kNoticeBlue));
    Label4->setPalette(red);
    Label4->hide();

    SpeedButton2 = SpeedButton(Id::SpeedButton2, this);
    connect(SpeedButton2, &QPushButton::clicked, this, &TForm1::SpeedButton2Click);

    GroupBox1 = Designed<QGroupBox>(Id::GroupBox1, this);

    Memo1 = Designed<QPlainTextEdit>(Id::Memo1, GroupBox1);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QPlainTextEdit::customContextMenuRequested, this, &TForm1::ShowBoxMenu);

    Label2 = Designed<QLabel>(Id::Label2, GroupBox1);
    Label3 = Designed<QLabel>(Id::Label3, GroupBox1);
    QPalette navy = Label3->palette();
    navy.setColor(QPalette::WindowText,
                  QColor(design::kCountRed, design::kCountGreen, design::kCountBlue));
    Label3->setPalette(navy);
    Label5 = Designed<QLabel>(Id::Label5, GroupBox1);
    FitCountLabels();

    SpeedButton1 = SpeedButton(Id::SpeedButton1, GroupBox1);
    connect(SpeedButton1, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
}

void TForm1::CreateDialogs() {
    OpenDialog1 = new FileDialog(this, Filter(design::kOpenFilter), QFileDialog::AcceptOpen);
    SaveDialog1 = new FileDialog(this, Filter(design::kSaveFilter), QFileDialog::AcceptSave);
}

TForm1::~TForm1() {
    loop_.Forget();
}

void TForm1::SpeedButton2Click() {
    ase2heat::ui::RunCommand(*this, ase2heat::ui::Browse);
}

void TForm1::SpeedButton1Click() {
    ase2heat::ui::RunCommand(*this, ase2heat::ui::SaveAs);
}

void TForm1::ConvertAgain() {
    ase2heat::ui::RunCommand(*this, ase2heat::ui::ConvertAgain);
}

void TForm1::Save() {
    ase2heat::ui::RunCommand(*this, ase2heat::ui::Save);
}

void TForm1::OpenFromCommandLine(const std::vector<std::string>& arguments) {
    ase2heat::ui::OpenFromCommandLine(*this, arguments);
}

void TForm1::ShowShapePreview() {
    if (preview_ == nullptr) {
        preview_ = new ShapePreview(Memo1, this);
        if (shapes_for_preview_ && Memo1->document()->revision() == shapes_revision_) {
            preview_->ShapesConverted(std::move(*shapes_for_preview_), true);
        }
        shapes_for_preview_.reset();
    }
    preview_->ShowBesideOwner();
}

void TForm1::ShowBoxMenu(const QPoint& at) {
    const std::unique_ptr<QMenu> menu(Memo1->createStandardContextMenu());
    // Drawn in the window's own font, as the rest of the window is.
    menu->setFont(font());
    menu->addSeparator();
    menu->addAction("Shape preview", this, &TForm1::ShowShapePreview);
    if (converted_.HasShapes()) {
        menu->addAction(ase2heat::ui::kChooserMenuItem, this, &TForm1::ShowShapeChooser);
    }
    menu->exec(Memo1->viewport()->mapToGlobal(at));
}

void TForm1::ShowShapeChooser() {
    if (!converted_.HasShapes()) {
        return;
    }
    // As listed when the chooser opens: a new export may fill the box while
    // it is open, and its shapes are then still being read.
    const ase2heat::ui::ShapeRows listed = converted_.rows();
    const std::string path = converted_.path();
    ShapeChooserDialog chooser(listed, this, loop_.ChoiceFor(path));
    // The open preview shows what OK takes while the chooser is open.
    const auto show_choice = [this, &chooser] {
        if (preview_ != nullptr) {
            preview_->ShowChooser(chooser.chooser(), chooser.CurrentRow());
        }
    };
    connect(&chooser, &ShapeChooserDialog::PictureChanged, this, show_choice);
    show_choice();
    const int answer = chooser.exec();
    if (preview_ != nullptr) {
        preview_->EndChooser();
    }
    if (answer != QDialog::Accepted) {
        return;
    }
    ase2heat::ui::RunCommand(
        *this, [&, places = chooser.ChosenPlaces()](ase2heat::ui::CommandWindow& window) {
            ase2heat::ui::ConvertChosenIntoBox(window, path, places, *listed);
        });
}

std::optional<std::string> TForm1::ChooseInputFile() {
    return LocalPath(OpenDialog1->Choose());
}

std::optional<std::string> TForm1::ChooseOutputFile() {
    return LocalPath(SaveDialog1->Choose());
}

void TForm1::ClearBox(ase2heat::ui::BoxFill fill) {
    if (preview_ != nullptr && fill == ase2heat::ui::BoxFill::kNewFile) {
        preview_->FitNextShape();  // another file's shape
    }
    Memo1->clear();
}

void TForm1::BeginAppending(ase2heat::ui::Appending appending) {
    if (appending == ase2heat::ui::Appending::kAtOnce) {
        busy_ = std::make_unique<BusyCursor>();
    } else {
        Memo1->setReadOnly(true);
    }
    appender_ = std::make_unique<LineAppender>(*Memo1->document());
}

void TForm1::AppendLine(std::string_view line) {
    appender_->AppendLine(line);
}

void TForm1::FinishAppending() {
    appender_->Finish();
    appender_.reset();
    Memo1->document()->setModified(false);
    Memo1->setReadOnly(false);
    busy_.reset();
}

void TForm1::ShowAppended() {
    appender_->EndPiece();
}

void TForm1::ContinueLater(std::chrono::milliseconds pause) {
    // Gone with the window: a fill of a window closed meanwhile ends.
    QTimer::singleShot(pause, this, [this] { ase2heat::ui::ContinueFill(*this); });
}

std::string TForm1::BoxBytes() {
    return DocumentBytes(*Memo1->document());
}

bool TForm1::BoxEdited() {
    return Memo1->document()->isModified();
}

void TForm1::ShowNotice(const std::string& text) {
    Label4->setText(QString::fromLatin1(text));
    Label4->setToolTip(Label4->text());
    Label4->setVisible(!text.empty());
}

void TForm1::ShowCount(std::uint64_t count) {
    Label3->setText(QString::number(count));
    Label3->adjustSize();
    FitCountLabels();
}

void TForm1::ShowCountNote(const std::string& note) {
    Label5->setText(QString::fromStdString(note));
}

void TForm1::ShowErrorReport(const std::string& text) {
    ::ShowErrorReport(this, text);
}

void TForm1::FileConverted(const std::string& path, std::vector<ase2heat::ShapeRow> rows) {
    converted_.RowsRead(converted_.Converted(path), std::move(rows));
}

void TForm1::ShapesConverted(ase2heat::shape::LineShapes shapes) {
    if (preview_ != nullptr) {
        preview_->ShapesConverted(std::move(shapes));
        return;
    }
    shapes_for_preview_ = std::move(shapes);
    shapes_revision_ = Memo1->document()->revision();
}

void TForm1::ConversionFailed() {
    converted_.Forget();
}

// A caption's trailing spaces show nothing; only the rest must fit.
void TForm1::FitCountLabels() {
    const QFontMetrics metrics = Label2->fontMetrics();
    const design::CountLabels fitted =
        design::FitCountLabels(metrics.horizontalAdvance(Label2->text().trimmed()));
    Label2->resize(fitted.caption_width, std::max(Label2->height(), metrics.height()));
    Label3->move(fitted.count_left, Label3->y());
    const design::Rect note = design::CountNotePlace(fitted.count_left, Label3->width());
    Label5->setGeometry(note.left, note.top, note.width, std::max(note.height, metrics.height()));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    AcceptFileDrag(event);
}

void TForm1::dropEvent(QDropEvent* event) {
    if (!AcceptFileDrag(event)) {
        return;
    }
    // Converted once the drop is over, so the drag source is not kept
    // waiting behind a long conversion or an error box.
    QTimer::singleShot(0, this, [this, path = *LocalPath(DroppedFile(event->mimeData()))] {
        ase2heat::ui::DropFiles(*this, {path});
    });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Tab || key == Qt::Key_Backtab;
    }
    const bool file_drag = (event->type() == QEvent::DragEnter ||
                            event->type() == QEvent::DragMove || event->type() == QEvent::Drop) &&
                           static_cast<QDropEvent*>(event)->mimeData()->hasUrls();
    if (watched != Memo1->viewport() || !file_drag) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Drop) {
        dropEvent(static_cast<QDropEvent*>(event));
    } else {
        AcceptFileDrag(static_cast<QDropEvent*>(event));
    }
    return true;
}
