#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ase2heat::ui {

// The output box's text, in both windows, as bytes and back. A window shows
// each byte as one character (Latin-1), so whatever bytes a conversion
// produced come back unchanged when the text is saved. Two characters stand
// for what a text box cannot hold as a byte of its own:
//  - U+2400 (the symbol for NUL) shows a NUL byte, since a Win32 edit
//    control's text ends at its first NUL, and is saved as a NUL;
//  - U+2028 (line separator), which the Qt box puts between the lines of
//    one paragraph, is a line break like any other and saved as CR LF.
// Every other character above U+00FF stands for no byte. Box text is UTF-16,
// as both toolkits hold it.

inline constexpr char16_t kNulSymbol = u'\u2400';
inline constexpr char16_t kLineSeparator = u'\u2028';

// A character in the box that no byte stands for.
class NotSingleByteError : public std::runtime_error {
  public:
    explicit NotSingleByteError(char32_t character);
};

// Appends the characters that show bytes to text.
void AppendBoxText(std::string_view bytes, std::u16string& text);

// Appends the bytes that text, a piece of the box's text, stands for.
// Throws NotSingleByteError, naming the first character no byte stands for.
void AppendBoxBytes(std::u16string_view text, std::string& bytes);

// The same for a text that is only looked at, such as the one the shape
// preview draws: each UTF-16 unit that no byte stands for becomes a '?', so
// a position in text is still one in bytes.
void AppendBoxBytesMarkingOthers(std::u16string_view text, std::string& bytes);

// U+2029 (paragraph separator), which another program's copy may hold, is
// a line break the Qt box makes its own when pasted.
inline constexpr char16_t kParagraphSeparator = u'\u2029';

// The box's lines, in both windows: a CR LF, a CR alone, an LF alone and
// each of Unicode's line and paragraph separators end a line, as the Qt
// box takes a paste and shows it. A Win32 edit control shows only CR LF as
// a line break, and would show a line that any other ends joined to the
// next: text put into that box is given CR LF for each line break first.
std::u16string WithBoxLineBreaks(std::u16string_view text);

}  // namespace ase2heat::ui
