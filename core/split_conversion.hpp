#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "byte_source.hpp"
#include "convert_ase.hpp"

namespace ase2heat {

// How the conversion of an input read at offsets is split: into pieces of
// piece_bytes, which workers threads take in turn, each reading its piece
// read_bytes at a time into a buffer of its own and converting it there.
struct SplitSettings {
    std::size_t piece_bytes;
    std::size_t read_bytes;
    unsigned workers;
};

// The split for an input of size bytes on so many processors, or none when
// it does not pay: one processor, or a small input. Each worker holds its
// piece twice (read whole for the scan, and in the line reader) and two
// pieces' worth of output, so pieces shrink as workers are added and the
// buffers stay within a few MiB however many processors there are.
//
// ASE2HEAT_PIECE_BYTES, a test setting, sets piece_bytes and read_bytes (a
// number of bytes, down to 1) and splits any input of more than one piece.
std::optional<SplitSettings> PlanSplit(std::uint64_t size, unsigned processors);

// ConvertAseSource's conversion of the input, split as settings say: the
// same lines, to sink, in the input's order, and their count.
//
// The pieces: piece k covers the bytes from k * piece_bytes on, and its
// lines are those that start there: from after the first LF at or after
// the byte before its first (no line, when there is none before its
// last), up to and including the first LF at or after its last byte, or
// the end of the input for the last piece. So every line is converted
// once, by the reader's rules, by the piece in which it starts; a line
// longer than many pieces belongs to the one it starts in, and the pieces
// inside it have no line. The first Ctrl-Z ends the text: the piece that
// holds it stops there, and nothing of a later piece is handed on. So does
// the input's end where it comes before a piece's last byte (a file cut
// short while read): a later piece read before the cut would otherwise
// hand on lines after a gap.
//
// A piece is read whole and scanned for its vertex lines, the others
// skipped in bulk (vertex_line_scan.hpp); what the scan does not take (a
// Ctrl-Z, a stray CR, a long line, a last line past what was read, the
// last piece, a piece read short, or every piece of a worker whose last one
// was mostly vertex lines) the line reader converts from that line on.
//
// Output: sink is called on this thread only. Each worker builds its
// output lines in two chunks of its own and hands a full one (or the last
// of a piece) over; this thread hands the chunks to sink in order of the
// pieces. A worker whose chunks both wait waits too, so only so many
// pieces are ever in flight.
//
// Errors: a read error, or any other, stops the conversion once the pieces
// before the failing one and the lines of that piece converted before the
// error have reached sink; it is then thrown here. An error sink throws
// ends it the same way. Every worker has ended by the time this returns or
// throws.
std::uint64_t ConvertInPieces(OffsetReads& input, OutputLineSink sink, SplitSettings settings);

}  // namespace ase2heat
