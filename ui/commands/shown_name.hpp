#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ase2heat::ui {

// The characters a window shows the bytes of a name that is not UTF-8 as,
// and back: one character a byte (Latin-1) by default; on Windows the
// system's code page, which older exporters write names in and which the
// command line matches a name in too.
class CodePage {
  public:
    virtual ~CodePage() = default;
    // Appends the characters bytes stand for.
    virtual void AppendText(std::string_view bytes, std::u16string& to) const = 0;
    // The bytes text is written as, or nothing when a character of it has
    // none.
    virtual std::optional<std::string> Bytes(std::u16string_view text) const = 0;
};

// Each byte the character of its code, and back.
const CodePage& Latin1CodePage();

// Whether a name as a row shows it (ShapeRow::name, or its groups field)
// reads as UTF-8: its bytes are UTF-8, or they are up to a character that
// the cut at kShownNameBytes split, right before the "..." that marks the
// cut. The listing's escapes (\t, \\, ...) are ASCII, and control bytes
// are single characters in UTF-8, so they show as the listing writes them.
bool ReadsAsUtf8(std::string_view shown);

// The bytes of a name as a row shows it (ShapeRow::name, or its groups
// field) as the window shows them, as UTF-8 or in another code page: the
// row's own, but that a name that reads as UTF-8 shows each character that
// would reorder the row or cut it after its first line (a right-to-left
// override, a line separator) as \xHH a byte of it, as a listing on a
// terminal writes a control byte. escaped holds them when they are not the
// row's.
std::string_view ShownBytes(std::string_view shown, std::optional<std::string>& escaped);

// Appends the characters of a name as a row shows it (ShownBytes): decoded
// as UTF-8 where it reads so (a character the cut split left out before
// the "..."), otherwise in other.
void AppendShownName(std::string_view shown, const CodePage& other, std::u16string& to);

// The UTF-8 bytes of text, or nothing when it holds a lone surrogate, which
// no bytes of a name read as.
std::optional<std::string> Utf8Of(std::u16string_view text);

}  // namespace ase2heat::ui
