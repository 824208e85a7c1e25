#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "padding.hpp"

namespace ase2heat {

// The one wide kernel of the conversion: it looks at the input 64 bytes at a
// time and says, as a bit per byte, which bytes matter to cutting lines and
// words. Everything after it (where lines end, where words start) is found
// from these bits by code shared by every instruction set.
inline constexpr std::size_t kBlockBytes = padding::kBlockBytes;

// The bytes that end or break a line, as the kernels and the line reader
// look for them.
inline constexpr char kLineFeed = '\n';
inline constexpr char kCarriageReturn = '\r';
// Ctrl-Z: the end of a DOS-era text.
inline constexpr char kEndOfText = '\x1A';

// Bit i describes byte i of a 64-byte block.
struct BlockMasks {
    std::uint64_t line_feeds_and_ctrl_zs;  // LF and Ctrl-Z: where a line or the text ends
    std::uint64_t carriage_returns;        // CR: part of a line end, or dropped
    std::uint64_t separators;              // space, tab and 0xA0: the bytes between words
};

// Unlike std::countr_zero, the two finders of the lowest set bit below
// need not test for 0 first, a branch the code that walks the bits of every
// block or line cannot afford to mispredict.

// The place of the lowest set bit of bits, or 63 when bits is 0.
inline std::uint32_t LowestBit(std::uint64_t bits) {
    return static_cast<std::uint32_t>(std::countr_zero(bits | std::uint64_t{1} << 63));
}

// The place of the lowest set bit of bits, which must not be 0.
inline std::uint32_t LowestSetBit(std::uint64_t bits) {
#ifdef __GNUC__
    return static_cast<std::uint32_t>(__builtin_ctzll(bits));
#else
    return static_cast<std::uint32_t>(std::countr_zero(bits));
#endif
}

// The bits without their lowest set bit (0 stays 0): the step from one set bit
// to the next when walking them from the lowest.
inline std::uint64_t ClearLowestBit(std::uint64_t bits) {
    return bits & (bits - 1);
}

// Eight bytes as a 64-bit number, the first in the lowest bits, whatever the
// processor's byte order: the bytes at p, and a number stored at p. So
// stored bits make one run in byte order, bit i of it bit i % 8 of byte
// i / 8.
inline std::uint64_t LoadLittleEndian8(const char* p) {
    std::uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bits, p, sizeof bits);
    } else {
        for (int i = 0; i < 8; ++i) {
            bits |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        }
    }
    return bits;
}

inline void StoreLittleEndian8(char* p, std::uint64_t bits) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &bits, sizeof bits);
    } else {
        for (int i = 0; i < 8; ++i) {
            p[i] = static_cast<char>(bits >> (8 * i));
        }
    }
}

// The kernels, from the plain loop that runs anywhere to the widest.
enum class InstructionSet { kPlain, kSse2, kAvx2, kAvx512bw };

inline constexpr InstructionSet kAllInstructionSets[] = {
    InstructionSet::kPlain, InstructionSet::kSse2, InstructionSet::kAvx2,
    InstructionSet::kAvx512bw};

// "plain", "sse2", "avx2" or "avx512bw".
std::string_view InstructionSetName(InstructionSet set);

// Whether this processor (and its operating system) runs the kernel.
bool CpuSupports(InstructionSet set);

// The kernel every classification uses, chosen once, at the first call: the
// widest the processor runs, or the one the environment variable
// ASE2HEAT_INSTRUCTION_SET names (by InstructionSetName) when the processor
// runs it, so that tests can reach each kernel on one machine.
InstructionSet ActiveInstructionSet();

// Whether the loops that walk the kernels' bits line by line use the bit
// instructions (BMI1 and BMI2) where they have a version for them: with
// the AVX2 kernel or a wider one, when the processor has them too. Tied to
// the kernel so that ASE2HEAT_INSTRUCTION_SET reaches both versions of
// those loops on one machine.
bool BitInstructionsActive();

// Classifies count consecutive blocks starting at p into masks[0..count):
// masks[k] describes p[64k] to p[64k + 63], all of which must be readable.
void ClassifyBlocks(const char* p, std::size_t count, BlockMasks* masks);

// The separator bits of the 64 bytes at p, all of which must be readable.
std::uint64_t SeparatorBits(const char* p);

// ClassifyBlocks with a given kernel, which the processor must run; for
// tests that compare the kernels with each other.
void ClassifyBlocksWith(InstructionSet set, const char* p, std::size_t count, BlockMasks* masks);

}  // namespace ase2heat
