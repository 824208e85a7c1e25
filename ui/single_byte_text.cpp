/*
 * Turns bytes into Latin-1 text for display and a document's blocks back into bytes, throwing at
 * the first character above U+00FF.
 */
#include "single_byte_text.hpp"

#include <QTextBlock>
#include <QTextDocument>

QString SingleByteToText(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

void AppendBlockBytes(const QString& text, std::string& bytes) {
    for (const QChar c : text) {
        // U+00E9 becomes byte E9, while U+0100 throws, its hex "100" padded to "0100" in the
        // message.
        if (c.unicode() > 0xFF) {
            throw NotSingleByteError(
                "The output text holds a character that has no single-byte form (U+" +
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0').toStdString() +
                ") and cannot be saved");
        }
        bytes += static_cast<char>(c.unicode());
    }
}

}  // namespace

std::string DocumentBytes(const QTextDocument& document) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(document.characterCount()) * 2);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The break goes before each block but the first, so the last line gets none after it.
        if (block != document.begin()) {
            bytes += "\r\n";
        }
        AppendBlockBytes(block.text(), bytes);
    }
    return bytes;
}
