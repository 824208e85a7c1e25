/*
 * Carries text both ways between bytes and a QTextDocument. Going in, AppendLine gathers converted
 * lines in pending_ and Flush inserts them at the cursor, inside the edit that BeginEdit opens and
 * EndEdit closes. Going out, DocumentBytes has AppendBlockBytes convert one block after another.
 */
#include "document_text.hpp"

#include <QTextBlock>
#include <QTextDocument>

#include "box_text.hpp"

LineAppender::LineAppender(QTextDocument& document) : document_(document), cursor_(&document) {
    BeginEdit();
}

LineAppender::~LineAppender() {
    // Closes an open edit and restores undo, but inserts nothing: pending lines need Finish first.
    if (editing_) {
        EndEdit();
    }
}

void LineAppender::BeginEdit() {
    // Saved before the switch-off, so that EndEdit can restore it.
    undo_was_enabled_ = document_.isUndoRedoEnabled();
    document_.setUndoRedoEnabled(false);
    cursor_.movePosition(QTextCursor::End);
    cursor_.beginEditBlock();
    editing_ = true;
}

void LineAppender::EndPiece() {
    if (editing_) {
        Flush();
        EndEdit();
    }
}

void LineAppender::Finish() {
    EndPiece();
}

void LineAppender::EndEdit() {
    cursor_.endEditBlock();
    document_.setUndoRedoEnabled(undo_was_enabled_);
    editing_ = false;
}

void LineAppender::AppendLine(std::string_view bytes) {
    if (!editing_) {
        BeginEdit();
    }
    ase2heat::ui::AppendBoxText(bytes, pending_);
    // The count outlives EndPiece: after a piece of 100 lines, the next 156 complete the same
    // paragraph.
    if (++pending_lines_ == kLinesPerParagraph) {
        pending_ += u'\n';
        pending_lines_ = 0;
        Flush();
    } else {
        pending_ += ase2heat::ui::kLineSeparator;
    }
}

void LineAppender::Flush() {
    cursor_.insertText(QString(reinterpret_cast<const QChar*>(pending_.data()),
                               static_cast<qsizetype>(pending_.size())));
    pending_.clear();
}

void AppendBlockBytes(const QTextBlock& block, std::string& bytes, bool mark_others) {
    // The break precedes each block but the first, so three blocks give two breaks and none
    // trails.
    if (block != block.document()->begin()) {
        bytes += "\r\n";
    }
    const QString text = block.text();
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    if (mark_others) {
        ase2heat::ui::AppendBoxBytesMarkingOthers(units, bytes);
    } else {
        ase2heat::ui::AppendBoxBytes(units, bytes);
    }
}

std::string DocumentBytes(const QTextDocument& document, bool mark_others) {
    std::string bytes;
    // Two bytes a character leaves room even for breaks, written as CR LF.
    bytes.reserve(static_cast<std::size_t>(document.characterCount()) * 2);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        AppendBlockBytes(block, bytes, mark_others);
    }
    return bytes;
}
