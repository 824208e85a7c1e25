#pragma once

#include <QString>
#include <stdexcept>
#include <string>
#include <string_view>

class QTextDocument;

// The window shows bytes as characters one for one (Latin-1), so whatever
// bytes a conversion produced come back unchanged when the text is saved.

QString SingleByteToText(std::string_view bytes);

// The document's text as bytes, its lines separated by CR LF. Reads block by
// block because QTextDocument::toPlainText turns no-break spaces into spaces.
// Throws NotSingleByteError for a character above U+00FF.
std::string DocumentBytes(const QTextDocument& document);

class NotSingleByteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
