#pragma once

#include <cstddef>
#include <cstdint>

#include "block_classifier.hpp"

namespace ase2heat {

// The kernel of the vertex-line scan (vertex_line_scan.hpp): like the block
// classifier it looks at 64 bytes at a time and only makes masks, a bit per
// byte; what they mean for lines is worked out from them by code shared by
// every instruction set. Its masks keep apart what the block classifier's
// join, and add the one the scan turns lines away with.
struct LineStartMasks {
    std::uint64_t line_feeds;        // LF
    std::uint64_t carriage_returns;  // CR
    std::uint64_t ctrl_zs;           // Ctrl-Z
    std::uint64_t separators;        // space, tab and 0xA0, as BlockMasks::separators
    // '*' followed by 's' or 'S': where "*shape_vertex_" can start. Bit 63
    // looks at the byte after the block.
    std::uint64_t star_esses;
};

// Classifies count consecutive blocks starting at p into masks[0..count),
// with the kernel of ActiveInstructionSet: masks[k] describes p[64k] to
// p[64k + 63]. All of those bytes and the one after them must be readable.
void ClassifyLineStarts(const char* p, std::size_t count, LineStartMasks* masks);

// The same with a given kernel, which the processor must run; for tests
// that compare the kernels with each other.
void ClassifyLineStartsWith(InstructionSet set, const char* p, std::size_t count,
                            LineStartMasks* masks);

}  // namespace ase2heat
