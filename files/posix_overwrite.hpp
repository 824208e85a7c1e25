#pragma once

// Overwriting a file in place from a spool: room reserved and judged
// (on filesystems that copy on write too) before anything is touched,
// then the new text written over the old bytes at once. POSIX only.

#include "native_file.hpp"

namespace ase2heat::native {

// An overwrite in two steps, so that the old bytes survive any failure a
// disk without room can cause, and a second output can still fail between
// them. ReserveForOverwrite, the first, reserves room where the filesystem
// can, which changes nothing the file shows; until the second, the file is
// cut back to its old size, which gives the room back, by DiscardOutput or
// an ending signal. Overwrite, the second, is the only one that touches
// the file's bytes, done at once and with the ending signals held back: it
// adds the part of the new text past the old file's end, which is taken
// away again when it does not fit, then writes the rest over the old bytes
// (a file with holes, on a filesystem that cannot reserve room, can still
// run out there), cuts the file to length and flushes it. Both throw
// OutputFileError ("Stream write error").
void ReserveForOverwrite(OutputTarget& target);

void Overwrite(OutputTarget& target);

// Cuts a file back to its old size, which takes away a tail Overwrite
// added and the room ReserveForOverwrite reserved past it.
void CutBack(OutputTarget& target) noexcept;

}  // namespace ase2heat::native
