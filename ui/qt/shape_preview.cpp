/*
 * Keeps a drawing of the box's text in step with the box. Edits and timer ticks go to reader_,
 * which takes the text through the Window methods here and hands its result to ShapeRead. Caret
 * moves and the chooser go to controller_, whose Changes Apply turns into a repaint, new status
 * text, another reading or a selection in the box.
 */
#include "shape_preview.hpp"

#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <utility>

#include "document_text.hpp"
#include "preview_window_design.hpp"
#include "shape_canvas.hpp"
#include "status_line.hpp"

namespace {

namespace preview = ase2heat::ui::preview;

// A Qt document counts a line break as one position.
constexpr std::size_t kBreakSize = 1;

}  // namespace

// Members are built in the order the header declares them: controller_ before the canvas and the
// reader that are given it, and reader_ last, once the timers and worker_ exist.
ShapePreview::ShapePreview(QPlainTextEdit* box, QWidget* owner)
    : QWidget(owner, Qt::Tool),
      box_(box),
      controller_(kBreakSize),
      canvas_(new ShapeCanvas(
          controller_, [this](const auto& changes) { Apply(changes); }, this)),
      status_(new StatusLine(this)),
      reload_(new QTimer(this)),
      read_step_(new QTimer(this)),
      reader_(controller_, *this) {
    setWindowTitle("Shape preview");
    setFont(owner->font());
    resize(preview::kWindowWidth, preview::kWindowHeight);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setContentsMargins(preview::kStatusPadding, 0, preview::kStatusPadding, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(4);
    layout->addWidget(canvas_, 1);
    layout->addWidget(status_);

    reload_->setSingleShot(true);
    reload_->setInterval(ase2heat::ui::kReloadPauseMs);
    connect(reload_, &QTimer::timeout, this, [this] { reader_.Reload(); });
    worker_.setMaxThreadCount(1);
    // An interval of 0 fires each time the event loop has handled its waiting events, and repeats
    // until StopTimer.
    read_step_->setInterval(0);
    connect(read_step_, &QTimer::timeout, this, [this] { reader_.ReadSlice(); });
    connect(box_, &QPlainTextEdit::textChanged, this, [this] { reader_.BoxChanged(isVisible()); });
    connect(box_, &QPlainTextEdit::cursorPositionChanged, this, &ShapePreview::HighlightCaretLine);
    // The box may already hold text, and textChanged tells only of later edits.
    reader_.Reload();
}

// A reading under way is cancelled, then waited for: it stops within a
// few thousand lines, so the window goes at once however large the box.
ShapePreview::~ShapePreview() {
    // This cannot be left to the members' destructors: reader_, declared last, would be destroyed
    // before worker_ waited for its jobs.
    reader_.Cancel();
    worker_.waitForDone();
}

void ShapePreview::ShowBesideOwner() {
    if (!placed_) {
        const QRect owner = parentWidget()->frameGeometry();
        // QRect::right() is left + width - 1: an owner at 100, 400 wide, gives 499 plus the gap.
        move(owner.right() + preview::kWindowGap, owner.top());
        placed_ = true;
    }
    reader_.Shown();
    show();
    raise();
    activateWindow();
}

void ShapePreview::FitNextShape() {
    controller_.FitNextShape();
}

void ShapePreview::ShapesConverted(ase2heat::shape::LineShapes shapes, bool box_as_converted) {
    Apply(controller_.ShapesConverted(std::move(shapes), box_as_converted));
}

void ShapePreview::ShowChooser(const ase2heat::ui::ShapeChooser& chooser,
                               std::optional<std::size_t> current) {
    Apply(controller_.ShowChooser(chooser, current));
}

void ShapePreview::EndChooser() {
    Apply(controller_.EndChooser());
}

std::size_t ShapePreview::BoxCharacters() const {
    // Qt counts the end of the last block too, so an empty box gives 1 and "ab" gives 3.
    return static_cast<std::size_t>(box_->document()->characterCount());
}

std::string ShapePreview::BoxBytes() const {
    return DocumentBytes(*box_->document(), true);
}

void ShapePreview::BeginPieces() {
    bytes_.clear();
    bytes_.reserve(BoxCharacters() * 2);
    next_block_ = box_->document()->begin();
}

// A piece is a block: a paragraph of at most LineAppender's lines.
ase2heat::ui::BoxSlices::Slice ShapePreview::ReadPiece() {
    // The call that reads the last block already returns kDone: three blocks give kMore, kMore,
    // kDone. A call after that adds nothing.
    if (next_block_.isValid()) {
        AppendBlockBytes(next_block_, bytes_, true);
        next_block_ = next_block_.next();
    }
    return next_block_.isValid() ? ase2heat::ui::BoxSlices::Slice::kMore
                                 : ase2heat::ui::BoxSlices::Slice::kDone;
}

std::string ShapePreview::TakePieces() {
    next_block_ = QTextBlock();
    return std::exchange(bytes_, std::string());
}

QTimer* ShapePreview::TimerOf(Timer timer) const {
    return timer == Timer::kPause ? reload_ : read_step_;
}

void ShapePreview::StartTimer(Timer timer) {
    // Starting a timer that is running begins its interval anew, which is how kPause puts off the
    // reload while edits keep coming.
    TimerOf(timer)->start();
}

void ShapePreview::StopTimer(Timer timer) {
    TimerOf(timer)->stop();
}

void ShapePreview::RunOnWorker(std::function<void()> job) {
    worker_.start(std::move(job));
}

// A call queued to a window that has gone is dropped with it.
void ShapePreview::PostBack(std::function<void()> job) {
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void ShapePreview::ShapeRead(const ase2heat::ui::PreviewController::Changes& changes) {
    Apply(changes);
    // The caret has not moved, so no signal will come; its line is looked up again in the new
    // shape.
    HighlightCaretLine();
}

void ShapePreview::Apply(const ase2heat::ui::PreviewController::Changes& changes) {
    if (changes.picture) {
        canvas_->update();
    }
    if (changes.status) {
        status_->SetFullText(QString::fromLatin1(controller_.status()));
    }
    if (changes.reload) {
        reader_.Reload();
    }
    if (changes.select) {
        QTextCursor cursor = box_->textCursor();
        cursor.setPosition(static_cast<int>(changes.select_start));
        // The first call puts anchor and caret at the start, and this one moves only the caret: 10
        // and 14 select four characters.
        cursor.setPosition(static_cast<int>(changes.select_end), QTextCursor::KeepAnchor);
        // This can emit cursorPositionChanged, which runs HighlightCaretLine and so a nested Apply
        // before the next line.
        box_->setTextCursor(cursor);
        box_->ensureCursorVisible();
    }
}

void ShapePreview::HighlightCaretLine() {
    Apply(controller_.CaretAt(static_cast<std::size_t>(box_->textCursor().position())));
}
