#pragma once

// The conversion of a run of whole lines held in memory, skipping in bulk
// every line that cannot be a vertex line: for the pieces of a split
// conversion (split_conversion.cpp), whose lines are mostly not. Not for use
// outside the core.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "ase_line_reader.hpp"
#include "block_classifier.hpp"
#include "line_conversion.hpp"
#include "line_start_classifier.hpp"

namespace ase2heat::vertex_line_scan {

// The bytes after the run that the scan may read (none of them is used):
// the kernel's last block and the byte after it, and the reader's room
// after a line's start for ConvertLine.
inline constexpr std::size_t kReadableAfterRun = 2 * kBlockBytes + padding::kReadableFromLineStart;

// Blocks classified at a time, and one more for the bits of the block
// after each (a CR's next byte, a line's separator bits).
inline constexpr std::size_t kBatchBlocks = 64;

// The bits of a block below bit `end` (64: all).
inline std::uint64_t BitsBelow(std::size_t end) {
    return end >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
}

// The place of the highest set bit of bits, which must not be 0.
inline std::uint32_t HighestSetBit(std::uint64_t bits) {
    return 63 - static_cast<std::uint32_t>(std::countl_zero(bits));
}

// a + b + carry_in over 64 bits, with the carry out of the top bit: the
// 64-bit blocks as one long number, for carries that run through a run of
// separators across a block's end. At most one of the two sums carries: the
// second adds a bit only where the first left bit 0 as it was.
inline std::uint64_t AddWithCarry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
    const std::uint64_t sum = a + b;
    const std::uint64_t with_carry = sum + carry;
    carry = static_cast<std::uint64_t>(sum < a) | static_cast<std::uint64_t>(with_carry < sum);
    return with_carry;
}

// Where each line's first word starts, from the bits of where its lines
// start: adding a line's start bit to the run of separator bits it begins
// carries through the run to the first byte past it, the word's first (or
// the line's LF: a line of no words; an LF is no separator, so no carry
// runs on into the next line). Lines that start with a word keep their own
// bit. carry holds the carry between blocks.
inline std::uint64_t FirstWordStarts(std::uint64_t line_starts, std::uint64_t separators,
                                     std::uint64_t& carry) {
    const std::uint64_t carried = AddWithCarry(separators, line_starts & separators, carry);
    return (carried & ~separators) | (line_starts & ~separators);
}

// The 64 bits of two blocks' masks from bit `at` of the first on.
inline std::uint64_t BitsFrom(std::uint64_t first, std::uint64_t second, std::uint32_t at) {
    // In two steps: a shift by 64 is undefined.
    return first >> at | (second << 1) << (63 - at);
}

// A CR the reader drops rather than ends a line with: one not just before
// an LF. next_line_feeds are the next block's LF bits.
inline std::uint64_t StrayCarriageReturns(const LineStartMasks& m, std::uint64_t line_feeds,
                                          std::uint64_t next_line_feeds) {
    return m.carriage_returns & ~(line_feeds >> 1 | next_line_feeds << 63);
}

// What the scan does not take a line with: a Ctrl-Z, or a stray CR.
inline std::uint64_t HazardsOf(const LineStartMasks& m, std::uint64_t next_line_feeds) {
    return m.ctrl_zs | StrayCarriageReturns(m, m.line_feeds, next_line_feeds);
}

// Where the first words of a batch's candidate lines start, as offsets
// into the batch, and the line a hazard stopped the batch at.
struct Candidates {
    // At most one a line, and a line takes two bytes at least (an LF, and
    // the '*' of "*s"): 32 a block.
    std::uint32_t offsets[kBatchBlocks * kBlockBytes / 2];
    std::size_t count;
    const char* hazard_line;
};

// The run's state from one batch to the next.
struct RunPlace {
    std::uint64_t line_start_carry = 1;  // the run's start starts a line
    std::uint64_t word_carry = 0;
    // Of the last line started so far: kept only in a batch with a hazard.
    const char* line_start;
};

// Adds the offsets of the set bits of block k of a batch to the list of
// count offsets; returns the new count. Most blocks the scan lists have no
// candidate (a worker whose pieces are mostly vertex lines reads them by
// the line reader), so the loop's test is mostly right at once.
inline std::size_t ListBits(std::uint32_t* offsets, std::size_t count, std::size_t k,
                            std::uint64_t bits) {
    const auto block_offset = static_cast<std::uint32_t>(k * kBlockBytes);
    for (; bits != 0; bits = ClearLowestBit(bits)) {
        offsets[count++] = block_offset + LowestSetBit(bits);
    }
    return count;
}

// Lists the candidates of a batch, masks[0..blocks), up to run_bytes into
// it, as ListCandidatesToHazard does where no hazard stands, but with no
// look at hazards or at where a line starts; says whether the batch holds a
// hazard (or one past the run's end), in which case the list is not to be
// used. The last block's bits past the run count until the candidates past
// it are dropped, at the end: no batch follows, whose carries they could
// change.
inline bool ListCandidatesWithoutHazards(const LineStartMasks* masks, std::size_t blocks,
                                         std::size_t run_bytes, RunPlace& place,
                                         Candidates& found) {
    std::size_t count = 0;
    std::uint64_t hazards = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        const LineStartMasks& m = masks[k];
        hazards |= HazardsOf(m, masks[k + 1].line_feeds);
        const std::uint64_t line_starts = m.line_feeds << 1 | place.line_start_carry;
        place.line_start_carry = m.line_feeds >> 63;
        const std::uint64_t candidates =
            FirstWordStarts(line_starts, m.separators, place.word_carry) & m.star_esses;
        count = ListBits(found.offsets, count, k, candidates);
    }
    while (count > 0 && found.offsets[count - 1] >= run_bytes) {
        --count;
    }
    found.count = count;
    found.hazard_line = nullptr;
    return hazards == 0;
}

// Lists the candidates of the batch's blocks, masks[0..blocks) at batch,
// up to end; stops at the first block with a hazard, listing those before
// the hazard's line only. place.line_start is where the line in progress
// at the batch's start started.
inline void ListCandidatesToHazard(const char* batch, const LineStartMasks* masks,
                                   std::size_t blocks, const char* end, RunPlace& place,
                                   Candidates& found) {
    std::size_t count = 0;
    found.hazard_line = nullptr;
    for (std::size_t k = 0; k < blocks; ++k) {
        const char* const block = batch + k * kBlockBytes;
        const std::size_t in_run = static_cast<std::size_t>(end - block);
        const std::uint64_t valid = BitsBelow(in_run);
        const LineStartMasks& m = masks[k];
        const std::uint64_t line_feeds = m.line_feeds & valid;
        const std::uint64_t next_line_feeds =
            in_run > kBlockBytes ? masks[k + 1].line_feeds & BitsBelow(in_run - kBlockBytes) : 0;
        // The byte after each LF starts a line; the block's last LF starts
        // one in the next block. end follows an LF, so no line starts at end
        // but one past the run.
        const std::uint64_t line_starts = (line_feeds << 1 | place.line_start_carry) & valid;
        place.line_start_carry = line_feeds >> 63;
        const std::uint64_t separators = m.separators & valid;
        std::uint64_t candidates =
            FirstWordStarts(line_starts, separators, place.word_carry) & m.star_esses & valid;
        const std::uint64_t hazards =
            (m.ctrl_zs | StrayCarriageReturns(m, line_feeds, next_line_feeds)) & valid;
        if (hazards != 0) [[unlikely]] {
            // The line the first of them stands in: its start is the last
            // line start at or before it, here or before.
            const std::uint64_t starts_before = line_starts & BitsBelow(LowestSetBit(hazards) + 1);
            found.hazard_line =
                starts_before != 0 ? block + HighestSetBit(starts_before) : place.line_start;
            candidates &= found.hazard_line >= block
                              ? BitsBelow(static_cast<std::size_t>(found.hazard_line - block))
                              : 0;
        }
        count = ListBits(found.offsets, count, k, candidates);
        if (found.hazard_line != nullptr) [[unlikely]] {
            break;
        }
        if (line_starts != 0) {
            place.line_start = block + HighestSetBit(line_starts);
        }
    }
    found.count = count;
}

// Converts the vertex lines of [begin, end) into output, adding their number
// to count, and returns null; or stops at a line the scan does not take and
// returns its start, or that of its first word (the same line to the line
// reader: what comes before are separators), every vertex line before it
// converted. The bytes from end on are readable for kReadableAfterRun.
//
// begin is a line's start and end follows an LF (or is begin): the run is
// whole lines, each ending at an LF. Where no Ctrl-Z stands and no CR but
// before an LF, the reader cuts them just so, and a line can only be a
// vertex line if its first word starts with "*s" in any case: the scan
// lists those (ListCandidatesWithoutHazards; ListCandidatesToHazard in a
// batch with a hazard), and the other lines are never looked at one by one. Each listed line is
// converted by ConvertLineInPlace from its first word on, with its separator bits from the
// kernel's. The scan stops at a line that holds a Ctrl-Z or a stray CR (a hazard), and at a listed
// line too long for the bits loaded at its start.
template <typename Output>
[[gnu::always_inline]] inline const char* ConvertRunOf(const char* begin, const char* end,
                                                       Output& output, std::uint64_t& count) {
    LineStartMasks masks[kBatchBlocks + 1];
    Candidates found;
    RunPlace place;
    for (const char* batch = begin; batch < end; batch += kBatchBlocks * kBlockBytes) {
        const std::size_t left = static_cast<std::size_t>(end - batch);
        const std::size_t blocks = std::min(kBatchBlocks, (left + kBlockBytes - 1) / kBlockBytes);
        ClassifyLineStarts(batch, blocks + 1, masks);
        // Nearly every batch has no hazard (or one past end, in the last
        // block): the one case the hazards are looked at in, line by line.
        const RunPlace at_batch = place;
        if (!ListCandidatesWithoutHazards(masks, blocks, left, place, found)) [[unlikely]] {
            place = at_batch;
            const std::string_view before(begin, static_cast<std::size_t>(batch - begin));
            const std::size_t last_lf = before.rfind(kLineFeed);
            place.line_start = last_lf == std::string_view::npos ? begin : begin + last_lf + 1;
            ListCandidatesToHazard(batch, masks, blocks, end, place, found);
        }
        for (std::size_t i = 0; i < found.count; ++i) {
            const std::uint32_t offset = found.offsets[i];
            const char* const word = batch + offset;
            // The bits of the line from its word on, 64 of them, from its
            // block's masks and the next's (the extra block, after the last).
            // Of the next block's hazards, the CR at its last byte, whose
            // next byte the kernel may not have seen, is never among them.
            const LineStartMasks& m = masks[offset / kBlockBytes];
            const LineStartMasks& next = masks[offset / kBlockBytes + 1];
            const std::uint32_t at = offset % kBlockBytes;
            // Its line ends at its first LF or CR, the CR of a CR LF: the
            // scan stops at a stray one (below).
            const std::size_t size = LowestBit(BitsFrom(
                m.line_feeds | m.carriage_returns, next.line_feeds | next.carriage_returns, at));
            // The listing stops at the first line with a hazard, but a listed
            // line may go on into the next block, past where it looked: the
            // line's own bits up to its end are looked at here.
            const std::uint64_t hazards =
                BitsFrom(HazardsOf(m, next.line_feeds), HazardsOf(next, 0), at);
            if (size >= AseLineReader::kSeparatorBitsPerLine ||
                (hazards & BitsBelow(size + 1)) != 0) [[unlikely]] {
                return word;
            }
            count += line_conversion::ConvertLineInPlace(
                {word, size}, BitsFrom(m.separators, next.separators, at), output);
        }
        if (found.hazard_line != nullptr) {
            return found.hazard_line;
        }
    }
    return nullptr;
}

template <typename Output>
const char* ConvertRunOnAnyProcessor(const char* begin, const char* end, Output& output,
                                     std::uint64_t& count) {
    return ConvertRunOf(begin, end, output, count);
}

#if defined(ASE2HEAT_X86_64)
// With the bit instructions, as the loop over lines (line_conversion.hpp).
template <typename Output>
ASE2HEAT_TARGET("bmi,bmi2")
const char* ConvertRunWithBitInstructions(const char* begin, const char* end, Output& output,
                                          std::uint64_t& count) {
    return ConvertRunOf(begin, end, output, count);
}
#endif

template <typename Output>
const char* ConvertRun(const char* begin, const char* end, Output& output, std::uint64_t& count) {
#if defined(ASE2HEAT_X86_64)
    if (BitInstructionsActive()) {
        return ConvertRunWithBitInstructions(begin, end, output, count);
    }
#endif
    return ConvertRunOnAnyProcessor(begin, end, output, count);
}

}  // namespace ase2heat::vertex_line_scan
