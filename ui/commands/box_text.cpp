/*
 * Turns bytes into UTF-16 units and back, one unit at a time, and separately rewrites line breaks.
 * Both functions that produce bytes share the loop in AppendBytes, whose flag chooses between
 * throwing and writing a '?'. The Append functions add to what their target already holds, so a
 * long text can be handled in pieces.
 */
#include "box_text.hpp"

#include <cstdio>

namespace ase2heat::ui {

namespace {

std::string Message(char32_t character) {
    char code[16];
    // Four digits are a minimum: the longest code, U+10FFFF, takes nine bytes with its terminator.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return std::string("The output text holds a character that has no single-byte form (") + code +
           ") and cannot be saved";
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The character at text[i], a pair of surrogates taken as one, for the
// message that names it.
char32_t CharacterAt(std::u16string_view text, std::size_t i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((char32_t{text[i]} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    // A surrogate without its partner is named by its own value.
    return text[i];
}

}  // namespace

NotSingleByteError::NotSingleByteError(char32_t character)
    : std::runtime_error(Message(character)) {}

void AppendBoxText(std::string_view bytes, std::u16string& text) {
    text.reserve(text.size() + bytes.size());
    for (const char byte : bytes) {
        // Without the step through unsigned char, a signed char 0xE9 would widen to 0xFFE9.
        text += byte == '\0' ? kNulSymbol : static_cast<char16_t>(static_cast<unsigned char>(byte));
    }
}

namespace {

void AppendBytes(std::u16string_view text, std::string& bytes, bool mark_others) {
    bytes.reserve(bytes.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c <= 0xFF) {
            bytes += static_cast<char>(c);
        } else if (c == kNulSymbol) {
            bytes += '\0';
        } else if (c == kLineSeparator) {
            bytes += "\r\n";
        } else if (mark_others) {
            bytes += '?';
        } else {
            // Bytes of the units before this one are already appended when this throws.
            throw NotSingleByteError(CharacterAt(text, i));
        }
    }
}

}  // namespace

void AppendBoxBytes(std::u16string_view text, std::string& bytes) {
    AppendBytes(text, bytes, false);
}

void AppendBoxBytesMarkingOthers(std::u16string_view text, std::string& bytes) {
    AppendBytes(text, bytes, true);
}

std::u16string WithBoxLineBreaks(std::u16string_view text) {
    std::u16string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n' || text[i] == kLineSeparator ||
            text[i] == kParagraphSeparator) {
            lines += u"\r\n";
            // Skips the LF of a CR LF, so the pair gives one break; LF CR gives two.
            i += text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 1 : 0;
        } else {
            lines += text[i];
        }
    }
    return lines;
}

}  // namespace ase2heat::ui
