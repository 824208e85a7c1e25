#include "document_text.hpp"

#include <QTextBlock>
#include <QTextDocument>

#include "single_byte_text.hpp"

LineAppender::LineAppender(QTextDocument& document)
    : document_(document), cursor_(&document), undo_was_enabled_(document.isUndoRedoEnabled()) {
    document_.setUndoRedoEnabled(false);
    cursor_.movePosition(QTextCursor::End);
    cursor_.beginEditBlock();
}

LineAppender::~LineAppender() {
    if (!finished_) {
        EndEdit();
    }
}

void LineAppender::Finish() {
    Flush();
    finished_ = true;
    EndEdit();
}

void LineAppender::EndEdit() {
    cursor_.endEditBlock();
    document_.setUndoRedoEnabled(undo_was_enabled_);
}

void LineAppender::AppendLine(std::string_view bytes) {
    pending_.append(QLatin1String(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (++pending_lines_ == kLinesPerParagraph) {
        pending_.append(u'\n');
        Flush();
    } else {
        pending_.append(QChar::LineSeparator);
    }
}

void LineAppender::Flush() {
    cursor_.insertText(pending_);
    pending_.clear();
    pending_lines_ = 0;
}

namespace {

void AppendBlockBytes(const QString& text, std::string& bytes) {
    for (const QChar c : text) {
        if (c == QChar::LineSeparator) {
            bytes += "\r\n";
        } else {
            bytes += ase2heat::ui::ByteOf(c.unicode());
        }
    }
}

}  // namespace

std::string DocumentBytes(const QTextDocument& document) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(document.characterCount()) * 2);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            bytes += "\r\n";
        }
        AppendBlockBytes(block.text(), bytes);
    }
    return bytes;
}
