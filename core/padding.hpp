#pragma once

#include <cstddef>

// How far past the bytes it uses the conversion may read, and why: every
// wide load of the hot path is in bounds because of one of these rules, and
// each rule is tied here to what it must cover.
namespace ase2heat::padding {

// The byte classifier reads whole blocks of this many bytes.
inline constexpr std::size_t kBlockBytes = 64;

// Coordinates of short lines, and "null_result", are copied in whole pieces
// of this many bytes, one 16-byte load and store each.
inline constexpr std::size_t kCopyPiece = 16;

// The memory from the start of a line the reader gives is readable for at
// least this many bytes, past the line's end too. The reader keeps that
// room after its data, and a line given to ConvertAseLine is copied with it.
inline constexpr std::size_t kReadableFromLineStart = 80;

// The reader classifies the block that holds the data's last byte whole,
// and the separator bits of a line it takes by the general path from the
// 64 bytes at the line's start (SeparatorBits).
static_assert(kReadableFromLineStart >= kBlockBytes);

}  // namespace ase2heat::padding
