#pragma once

#include <cstddef>

// How far past the bytes it uses the conversion may read, and why: every
// wide load of the hot path is in bounds because of one of these rules, and
// each rule is tied here to what it must cover.
namespace ase2heat::padding {

// The byte classifier reads whole blocks of this many bytes.
inline constexpr std::size_t kBlockBytes = 64;

// The separator bits that come with a line cover at least this many of its
// bytes: they are one 8-byte load from the byte of bits that holds the
// line's first byte, of whose 8 bits up to 7 come before the line.
inline constexpr std::size_t kSeparatorBitsPerLine = 64 - 7;

// Lines no longer than the separator bits cover are the short ones, whose
// words are found from those bits alone.
inline constexpr std::size_t kShortLine = kSeparatorBitsPerLine;

// Coordinates of short lines, and "null_result", are copied in whole pieces
// of this many bytes, one 16-byte load and store each.
inline constexpr std::size_t kCopyPiece = 16;

// The memory from the start of a line the reader gives is readable for at
// least this many bytes, past the line's end too. The reader keeps that
// room after its data, and a line given to ConvertAseLine is copied with it.
inline constexpr std::size_t kReadableFromLineStart = 80;

// The reader classifies the block that holds the data's last byte whole,
// and the separator bits of a line's first block are read whole.
static_assert(kReadableFromLineStart >= kBlockBytes);
// A short line's coordinate ends within the line; its last piece reaches at
// most one piece further.
static_assert(kReadableFromLineStart >= kShortLine + kCopyPiece);
// The bits of a short line, its word edges and three marked pairs past the
// last word fit one 64-bit mask.
static_assert(kShortLine + 1 + 6 == 64);

// "null_result" is stored in this many bytes, so it is copied like a word
// with room after it.
inline constexpr std::size_t kNullResultStorage = kCopyPiece;

}  // namespace ase2heat::padding
