#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "block_classifier.hpp"

namespace ase2heat {

// Keywords compared eight bytes at a time, ASCII case ignored: an ASCII
// letter and its capital differ in bit 5 (0x20) alone, so setting that bit
// in the text where the keyword has a letter folds the case of exactly
// those letters; every other byte must match as it is.
struct KeywordPiece {
    std::uint64_t case_bits;
    std::uint64_t bytes;
};

// A keyword's eight bytes from at (as many as it has, up to eight), in the
// order LoadLittleEndian8 gives.
constexpr KeywordPiece PieceOf(std::string_view keyword, std::size_t at) {
    KeywordPiece piece{0, 0};
    for (std::size_t i = 0; i < 8 && at + i < keyword.size(); ++i) {
        const char c = keyword[at + i];
        const std::size_t shift = 8 * i;
        piece.bytes |= std::uint64_t{static_cast<unsigned char>(c)} << shift;
        if (c >= 'a' && c <= 'z') {
            piece.case_bits |= std::uint64_t{0x20} << shift;
        }
    }
    return piece;
}

// Zero exactly where the eight bytes of text match the piece.
inline std::uint64_t Difference(const char* text, KeywordPiece piece) {
    return (LoadLittleEndian8(text) | piece.case_bits) ^ piece.bytes;
}

// A keyword of 2 to 24 bytes, written in small letters, as one piece, or
// up to three overlapping ones.
struct ShortKeyword {
    KeywordPiece head;
    KeywordPiece middle;
    KeywordPiece tail;
    std::uint64_t head_mask;
    std::size_t size;
};

constexpr ShortKeyword ShortKeywordOf(std::string_view keyword) {
    const std::size_t size = keyword.size();
    const std::size_t tail = size > 8 ? size - 8 : 0;
    return {PieceOf(keyword, 0), PieceOf(keyword, tail < 8 ? tail : 8), PieceOf(keyword, tail),
            size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1, size};
}

// Whether the keyword.size bytes at word are the keyword; reads those
// bytes, and at least eight.
inline bool IsShortKeyword(const char* word, const ShortKeyword& keyword) {
    if (keyword.size <= 8) {
        return (Difference(word, keyword.head) & keyword.head_mask) == 0;
    }
    const std::size_t tail = keyword.size - 8;
    return (Difference(word, keyword.head) |
            Difference(word + (tail < 8 ? tail : 8), keyword.middle) |
            Difference(word + tail, keyword.tail)) == 0;
}

}  // namespace ase2heat
