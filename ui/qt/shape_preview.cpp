#include "shape_preview.hpp"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "document_text.hpp"
#include "preview_design.hpp"
#include "shape_canvas.hpp"
#include "status_line.hpp"

namespace {

namespace preview = ase2heat::ui::preview;

// A Qt document counts a line break as one position.
constexpr std::size_t kBreakSize = 1;
// Documents of up to this many characters are read at once: a few
// milliseconds. Larger ones are read this long at a time between events.
constexpr int kMostCharactersReadAtOnce = 1 << 20;
constexpr qint64 kReadSliceMs = 8;

}  // namespace

ShapePreview::ShapePreview(QPlainTextEdit* box, QWidget* owner)
    : QWidget(owner, Qt::Tool),
      box_(box),
      controller_(kBreakSize),
      canvas_(new ShapeCanvas(
          controller_, [this](const auto& changes) { Apply(changes); }, this)),
      status_(new StatusLine(this)),
      reload_(new QTimer(this)),
      read_step_(new QTimer(this)) {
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
    reload_->setInterval(preview::kReloadPauseMs);
    connect(reload_, &QTimer::timeout, this, &ShapePreview::Reload);
    reader_.setMaxThreadCount(1);
    read_step_->setInterval(0);
    connect(read_step_, &QTimer::timeout, this, &ShapePreview::ReadSome);
    connect(box_, &QPlainTextEdit::textChanged, this, &ShapePreview::BoxChanged);
    connect(box_, &QPlainTextEdit::cursorPositionChanged, this, &ShapePreview::HighlightCaretLine);
    Reload();
}

ShapePreview::~ShapePreview() {
    reader_.waitForDone();
}

void ShapePreview::ShowBesideOwner() {
    if (!placed_) {
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.right() + preview::kWindowGap, owner.top());
        placed_ = true;
    }
    if (stale_) {
        Reload();
    }
    show();
    raise();
    activateWindow();
}

void ShapePreview::FitNextShape() {
    controller_.FitNextShape();
}

void ShapePreview::BoxChanged() {
    // A reading under way is of a text the box no longer has.
    ++reading_;
    AbandonReading();
    read_step_->stop();
    read_pending_ = false;
    if (isVisible()) {
        reload_->start();
    } else {
        stale_ = true;  // read when shown: a hidden preview costs nothing
    }
}

void ShapePreview::Reload() {
    reload_->stop();
    stale_ = false;
    ++reading_;
    AbandonReading();
    const QTextDocument& document = *box_->document();
    if (document.characterCount() <= kMostCharactersReadAtOnce) {
        read_step_->stop();
        read_pending_ = false;
        ShapeRead(std::make_shared<const ase2heat::ui::Shape>(
                      ase2heat::ui::ShapeOfText(DocumentBytes(document, true))),
                  reading_);
        return;
    }
    // The worker reads the shape of each slice's bytes while the next
    // slice is taken from the box. Each line break is CR LF in the bytes.
    const auto lines = static_cast<std::size_t>(document.blockCount());
    piece_reader_ = std::make_shared<PieceReader>(
        static_cast<std::size_t>(document.characterCount()) + lines, lines);
    next_block_ = document.begin();
    read_pending_ = true;
    read_step_->start();
}

void ShapePreview::AbandonReading() {
    if (piece_reader_) {
        piece_reader_->abandoned = true;
        piece_reader_.reset();
    }
}

void ShapePreview::ReadSome() {
    QElapsedTimer slice;
    slice.start();
    std::string bytes;
    while (next_block_.isValid() && slice.elapsed() < kReadSliceMs) {
        AppendBlockBytes(next_block_, bytes, true);
        next_block_ = next_block_.next();
    }
    reader_.start([piece_reader = piece_reader_, bytes = std::move(bytes)]() mutable {
        if (!piece_reader->abandoned) {
            piece_reader->shape.Append(std::move(bytes));
        }
    });
    if (next_block_.isValid()) {
        return;
    }
    read_step_->stop();
    // The worker runs its tasks in turn, so this one comes after the last
    // slice's.
    reader_.start([this, piece_reader = std::move(piece_reader_), reading = reading_] {
        if (piece_reader->abandoned) {
            return;
        }
        auto shape =
            std::make_shared<const ase2heat::ui::Shape>(std::move(piece_reader->shape).Finish());
        // The preview waits for its reader before it goes, so it is there.
        QMetaObject::invokeMethod(
            this, [this, shape, reading] { ShapeRead(shape, reading); }, Qt::QueuedConnection);
    });
}

void ShapePreview::ShapeRead(std::shared_ptr<const ase2heat::ui::Shape> shape,
                             std::uint64_t reading) {
    if (reading != reading_) {
        return;  // the box changed since
    }
    read_pending_ = false;
    Apply(controller_.SetShape(std::move(shape)));
    HighlightCaretLine();
}

void ShapePreview::Apply(const ase2heat::ui::PreviewController::Changes& changes) {
    if (changes.picture) {
        canvas_->update();
    }
    if (changes.status) {
        status_->SetFullText(QString::fromLatin1(controller_.status()));
    }
    if (changes.select) {
        if (reload_->isActive() || read_pending_) {
            Reload();  // the click was on a shape the box no longer has
            return;
        }
        QTextCursor cursor = box_->textCursor();
        cursor.setPosition(static_cast<int>(changes.select_start));
        cursor.setPosition(static_cast<int>(changes.select_end), QTextCursor::KeepAnchor);
        box_->setTextCursor(cursor);
        box_->ensureCursorVisible();
    }
}

void ShapePreview::HighlightCaretLine() {
    if (reload_->isActive() || stale_ || read_pending_) {
        return;  // the caret moved with an edit: highlighted once it is read
    }
    Apply(controller_.CaretAt(static_cast<std::size_t>(box_->textCursor().position())));
}
