#include "shape_preview.hpp"

#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "document_text.hpp"
#include "preview_design.hpp"
#include "shape_canvas.hpp"
#include "status_line.hpp"

namespace {

// A Qt document counts a line break as one position.
constexpr std::size_t kBreakSize = 1;

}  // namespace

ShapePreview::ShapePreview(QPlainTextEdit* box, QWidget* owner)
    : QWidget(owner, Qt::Tool),
      box_(box),
      canvas_(new ShapeCanvas(this)),
      status_(new StatusLine(this)),
      reload_(new QTimer(this)) {
    setWindowTitle("Shape preview");
    setFont(owner->font());
    resize(480, 440);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setContentsMargins(6, 0, 6, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(4);
    layout->addWidget(canvas_, 1);
    layout->addWidget(status_);

    reload_->setSingleShot(true);
    reload_->setInterval(ase2heat::ui::preview::kReloadPauseMs);
    connect(reload_, &QTimer::timeout, this, &ShapePreview::Reload);
    connect(box_, &QPlainTextEdit::textChanged, reload_, qOverload<>(&QTimer::start));
    connect(box_, &QPlainTextEdit::cursorPositionChanged, this, &ShapePreview::HighlightCaretLine);
    connect(canvas_, &ShapeCanvas::PointHovered, this, &ShapePreview::ShowPoint);
    connect(canvas_, &ShapeCanvas::PointClicked, this, &ShapePreview::SelectLineOf);
    Reload();
}

void ShapePreview::ShowBesideOwner() {
    if (!placed_) {
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.right() + 8, owner.top());
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

void ShapePreview::FitNextShape() {
    canvas_->FitNextShape();
}

void ShapePreview::Reload() {
    reload_->stop();
    shape_ = std::make_shared<const ase2heat::ui::Shape>(
        ase2heat::ui::ShapeOfText(DocumentBytes(*box_->document(), true)));
    canvas_->SetShape(shape_);
    ShowPoint(std::nullopt);
    HighlightCaretLine();
}

// Before the shape is used with the box, it must be the box's.
void ShapePreview::ReloadIfPending() {
    if (reload_->isActive()) {
        Reload();
    }
}

void ShapePreview::ShowPoint(std::optional<std::size_t> point) {
    status_->SetFullText(
        QString::fromLatin1(point ? ase2heat::ui::PointSummary(*shape_, shape_->points[*point])
                                  : ase2heat::ui::ShapeSummary(*shape_)));
}

void ShapePreview::SelectLineOf(std::size_t point) {
    ReloadIfPending();
    if (point >= shape_->points.size()) {
        return;
    }
    const ase2heat::ui::ShapePoint& p = shape_->points[point];
    const auto start =
        static_cast<int>(ase2heat::ui::BoxPositionOfLine(*shape_, p.line, kBreakSize));
    QTextCursor cursor = box_->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(start + static_cast<int>(ase2heat::ui::LineOf(*shape_, p).size()),
                       QTextCursor::KeepAnchor);
    box_->setTextCursor(cursor);
    box_->ensureCursorVisible();
}

void ShapePreview::HighlightCaretLine() {
    if (reload_->isActive()) {
        return;  // the caret moved with an edit: highlighted once it is read
    }
    const std::size_t line = ase2heat::ui::LineAtBoxPosition(
        *shape_, static_cast<std::size_t>(box_->textCursor().position()), kBreakSize);
    canvas_->Highlight(ase2heat::ui::PointOfLine(*shape_, line));
}
