/*
 * Builds the error text for a character that does not fit in one byte, naming it by its code
 * point.
 */
#include "single_byte_text.hpp"

#include <cstdio>

namespace ase2heat::ui {

namespace {

std::string Message(char32_t character) {
    char code[16];
    // Pads to at least four hex digits, so 0x141 reads U+0141.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return std::string("The output text holds a character that has no single-byte form (") + code +
           ") and cannot be saved";
}

}  // namespace

NotSingleByteError::NotSingleByteError(char32_t character)
    : std::runtime_error(Message(character)) {}

}  // namespace ase2heat::ui
