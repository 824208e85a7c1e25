#pragma once

#include <string_view>

namespace ase2heat {

// How names are compared where case is ignored (the chooser's filter, a
// pattern on the command line): ASCII letters only, every other byte as it
// is, since a name's bytes are in no known encoding.
constexpr char FoldedAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// The byte of the other case, for an ASCII letter; c itself otherwise.
constexpr char OtherAsciiCase(char c) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<char>(c | 0x20);
    }
    return c >= 'a' && c <= 'z' ? static_cast<char>(c & ~0x20) : c;
}

}  // namespace ase2heat
