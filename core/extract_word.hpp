#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "padding.hpp"

namespace ase2heat {

// Stands in for a word the line does not have; callers pass it on like any
// word. Stored in one whole copy piece (padding.hpp), so that it is copied
// like a word the reader gives, with room after it.
inline constexpr char kNullResultBytes[padding::kCopyPiece] = "null_result";
inline constexpr std::string_view kNullResult{kNullResultBytes, 11};

// ASE exporters pad with spaces and tabs; 0xA0 (no-break space in the
// Windows single-byte code pages) separates words too. Nothing else does.
constexpr bool IsWordSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\xA0';
}

// The index-th (1-based) word of line, viewing into line; nothing when the
// line has fewer words or index is not positive.
std::optional<std::string_view> FindWord(std::string_view line, int index);

// The index-th word of line as a new string, or "null_result".
std::string ExtractWord(std::string_view line, int index);

}  // namespace ase2heat
