/*
 * Maps each byte to one wide character and back, swapping NUL for kNulSymbol on the way in and
 * undoing it on the way out.
 */
#include "box_text.hpp"

#include "single_byte_text.hpp"

namespace {

constexpr wchar_t kNulSymbol = 0x2400;

}  // namespace

void AppendBoxText(std::string_view bytes, std::wstring& text) {
    for (const char byte : bytes) {
        text += byte == '\0' ? kNulSymbol : static_cast<wchar_t>(ase2heat::ui::CharacterOf(byte));
    }
}

std::string BoxTextBytes(std::wstring_view text) {
    std::string bytes;
    // One byte per character, so this size is exact.
    bytes.reserve(text.size());
    for (const wchar_t character : text) {
        bytes += character == kNulSymbol ? '\0' : ase2heat::ui::ByteOf(character);
    }
    return bytes;
}
