#pragma once

#include <stdexcept>
#include <string>

namespace ase2heat::ui {

// A window shows bytes as characters one for one (Latin-1), so whatever
// bytes a conversion produced come back unchanged when the text is saved.

// A character typed into the box that no byte stands for.
class NotSingleByteError : public std::runtime_error {
  public:
    explicit NotSingleByteError(char32_t character);
};

// The byte a character of the box stands for. Throws NotSingleByteError
// for a character above U+00FF.
inline char ByteOf(char32_t character) {
    if (character > 0xFF) {
        throw NotSingleByteError(character);
    }
    return static_cast<char>(character);
}

// The character that shows a byte.
inline char16_t CharacterOf(char byte) {
    return static_cast<unsigned char>(byte);
}

}  // namespace ase2heat::ui
