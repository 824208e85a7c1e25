#include "shape_preview.hpp"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "document_text.hpp"
#include "preview_window_design.hpp"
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
    reload_->setInterval(ase2heat::ui::kReloadPauseMs);
    connect(reload_, &QTimer::timeout, this, &ShapePreview::Reload);
    reader_.setMaxThreadCount(1);
    read_step_->setInterval(0);
    connect(read_step_, &QTimer::timeout, this, &ShapePreview::ReadSome);
    connect(box_, &QPlainTextEdit::textChanged, this, &ShapePreview::BoxChanged);
    connect(box_, &QPlainTextEdit::cursorPositionChanged, this, &ShapePreview::HighlightCaretLine);
    Reload();
}

// A reading under way is cancelled, then waited for: it stops within a
// few thousand lines, so the window goes at once however large the box.
ShapePreview::~ShapePreview() {
    controller_.reading().Cancel();
    reader_.waitForDone();
}

void ShapePreview::ShowBesideOwner() {
    if (!placed_) {
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.right() + preview::kWindowGap, owner.top());
        placed_ = true;
    }
    if (controller_.reading().stale()) {
        Reload();
    }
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

void ShapePreview::BoxChanged() {
    read_step_->stop();
    if (controller_.reading().BoxChanged(isVisible())) {
        reload_->start();
    }
}

void ShapePreview::Reload() {
    reload_->stop();
    read_step_->stop();
    const QTextDocument& document = *box_->document();
    const auto characters = static_cast<std::size_t>(document.characterCount());
    under_way_ = controller_.reading().Start(characters);
    if (under_way_.at_once) {
        ShapeRead(std::make_shared<const ase2heat::shape::Shape>(
                      ase2heat::shape::ShapeOfText(DocumentBytes(document, true))),
                  under_way_.number);
        return;
    }
    bytes_.clear();
    bytes_.reserve(characters * 2);
    next_block_ = document.begin();
    read_step_->start();
}

void ShapePreview::ReadSome() {
    QElapsedTimer slice;
    slice.start();
    while (next_block_.isValid() && slice.elapsed() < ase2heat::ui::kReadSliceMs) {
        AppendBlockBytes(next_block_, bytes_, true);
        next_block_ = next_block_.next();
    }
    if (next_block_.isValid()) {
        return;
    }
    read_step_->stop();
    reader_.start([this, bytes = std::move(bytes_), reading = under_way_]() mutable {
        std::optional<ase2heat::shape::Shape> read =
            ase2heat::shape::ShapeOfText(std::move(bytes), *reading.cancel);
        if (!read) {
            return;
        }
        auto shape = std::make_shared<const ase2heat::shape::Shape>(std::move(*read));
        // The preview waits for its reader before it goes, so it is there.
        QMetaObject::invokeMethod(
            this, [this, shape, number = reading.number] { ShapeRead(shape, number); },
            Qt::QueuedConnection);
    });
    bytes_ = std::string();
}

void ShapePreview::ShapeRead(std::shared_ptr<const ase2heat::shape::Shape> shape,
                             std::uint64_t reading) {
    Apply(controller_.ShapeRead(reading, std::move(shape)));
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
        Reload();
    }
    if (changes.select) {
        QTextCursor cursor = box_->textCursor();
        cursor.setPosition(static_cast<int>(changes.select_start));
        cursor.setPosition(static_cast<int>(changes.select_end), QTextCursor::KeepAnchor);
        box_->setTextCursor(cursor);
        box_->ensureCursorVisible();
    }
}

void ShapePreview::HighlightCaretLine() {
    Apply(controller_.CaretAt(static_cast<std::size_t>(box_->textCursor().position())));
}
