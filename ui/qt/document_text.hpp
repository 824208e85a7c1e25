#pragma once

#include <QTextCursor>
#include <string>
#include <string_view>

class QTextBlock;
class QTextDocument;

// Appends lines to the end of a document, showing bytes as the box text's
// rules say (box_text.hpp). A QTextDocument spends microseconds on every paragraph it is
// given, which a million-line file turns into seconds, so lines are grouped
// into paragraphs of kLinesPerParagraph, separated inside a paragraph by line
// separators (U+2028); both kinds of break show as line breaks and save as
// CR LF. The lines go in one paragraph group at a time, as one edit that
// leaves no undo history; EndPiece puts in the lines appended so far and
// ends the edit, so that the document can be drawn before more come (as
// one more edit, leaving no undo history either); Finish puts in the last
// group.
class LineAppender {
  public:
    static constexpr int kLinesPerParagraph = 256;

    explicit LineAppender(QTextDocument& document);
    ~LineAppender();
    LineAppender(const LineAppender&) = delete;
    LineAppender& operator=(const LineAppender&) = delete;

    void AppendLine(std::string_view bytes);
    void EndPiece();
    void Finish();

  private:
    void BeginEdit();
    void Flush();
    void EndEdit();

    QTextDocument& document_;
    QTextCursor cursor_;
    std::u16string pending_;
    // The lines of the paragraph being appended (pending_, or already in
    // the document when a piece ended inside it).
    int pending_lines_ = 0;
    bool undo_was_enabled_ = true;
    // Between BeginEdit and EndEdit.
    bool editing_ = false;
};

// The document's text as bytes by the box text's rules, the break between
// paragraphs written as CR LF.
// Reads block by block because QTextDocument::toPlainText turns no-break
// spaces into spaces. Throws NotSingleByteError for a character no byte
// stands for.
// With mark_others, a character no byte stands for becomes '?' instead, as
// for a text that is only looked at.
std::string DocumentBytes(const QTextDocument& document, bool mark_others = false);

// One block's part of DocumentBytes, appended to bytes: so a large document
// can be read a few blocks at a time between events.
void AppendBlockBytes(const QTextBlock& block, std::string& bytes, bool mark_others);
