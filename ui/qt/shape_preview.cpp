#include "shape_preview.hpp"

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

}  // namespace

ShapePreview::ShapePreview(QPlainTextEdit* box, QWidget* owner)
    : QWidget(owner, Qt::Tool),
      box_(box),
      controller_(kBreakSize),
      canvas_(new ShapeCanvas(
          controller_, [this](const auto& changes) { Apply(changes); }, this)),
      status_(new StatusLine(this)),
      reload_(new QTimer(this)) {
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
    connect(box_, &QPlainTextEdit::textChanged, this, &ShapePreview::BoxChanged);
    connect(box_, &QPlainTextEdit::cursorPositionChanged, this, &ShapePreview::HighlightCaretLine);
    Reload();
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
    if (isVisible()) {
        reload_->start();
    } else {
        stale_ = true;  // read when shown: a hidden preview costs nothing
    }
}

void ShapePreview::Reload() {
    reload_->stop();
    stale_ = false;
    Apply(controller_.SetShape(std::make_shared<const ase2heat::ui::Shape>(
        ase2heat::ui::ShapeOfText(DocumentBytes(*box_->document(), true)))));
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
        if (reload_->isActive()) {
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
    if (reload_->isActive() || stale_) {
        return;  // the caret moved with an edit: highlighted once it is read
    }
    Apply(controller_.CaretAt(static_cast<std::size_t>(box_->textCursor().position())));
}
