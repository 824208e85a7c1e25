/*
 * Turns runs of 64-byte blocks into three 64-bit masks each, one bit per byte, marking line and
 * text ends, carriage returns and word separators. Four kernels give the same bits by different
 * means: one uses plain 64-bit arithmetic, the others SSE2, AVX2 or AVX-512 compares. A kernel is
 * picked at first use from the environment variable or the processor's features, and that choice
 * is kept in function-local statics for the rest of the run. ClassifyBlocks and SeparatorBits go
 * through the chosen kernel, while ClassifyBlocksWith takes one named by the caller.
 */
#include "block_classifier.hpp"

#include "kernel_targets.hpp"

#include <cstdlib>

namespace ase2heat {

namespace {

using Kernel = void (*)(const char* p, std::size_t count, BlockMasks* masks);

// The plain kernel works on eight bytes at a time in a 64-bit register.
constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kLow7 = kEachByte * 0x7F;

// 0x80 in each byte of word that equals c, 0 in the others. Exact: no sum
// carries from one byte into the next.
std::uint64_t EqualBytes(std::uint64_t word, char c) {
    // Equal bytes become 0 here. The cast matters for 0xA0, which is negative where char is signed
    // and would otherwise be sign-extended across the whole product.
    const std::uint64_t differ = word ^ (kEachByte * static_cast<unsigned char>(c));
    // Adding 0x7F to the low seven bits sets a byte's top bit unless they are all 0, and OR-ing
    // differ back in catches a difference in the top bit alone. Against LF, 0x0A gives 0x00, then
    // 0x7F, and inverted and masked 0x80; 0x8A gives 0x80, then 0xFF, and so 0.
    return ~(((differ & kLow7) + kLow7) | differ) & ~kLow7;
}

// The 0x80 bits of the eight bytes as eight bits, byte i's as bit i.
std::uint64_t Bits8(std::uint64_t high_bits) {
    // After the shift, byte i's flag is bit 8i, and the multiplier has a bit at 56 - 7i that
    // carries it to bit 56 + i. For byte 3, 24 + 35 = 59, which the final shift brings down to bit
    // 3. No two partial products share a bit, so no carry disturbs the top byte.
    return ((high_bits >> 7) * 0x0102040810204080) >> 56;
}

void ClassifyPlain(const char* p, std::size_t count, BlockMasks* masks) {
    for (std::size_t k = 0; k < count; ++k) {
        BlockMasks m{0, 0, 0};
        // The inner loop moves p on by the whole block, so the outer one must not. The byte offset
        // i is also the bit offset: the word at i = 8 fills bits 8 to 15.
        for (std::size_t i = 0; i < kBlockBytes; i += 8, p += 8) {
            const std::uint64_t word = LoadLittleEndian8(p);
            const std::uint64_t ends = EqualBytes(word, kLineFeed) | EqualBytes(word, kEndOfText);
            const std::uint64_t sep =
                EqualBytes(word, ' ') | EqualBytes(word, '\t') | EqualBytes(word, '\xA0');
            m.line_feeds_and_ctrl_zs |= Bits8(ends) << i;
            m.carriage_returns |= Bits8(EqualBytes(word, kCarriageReturn)) << i;
            m.separators |= Bits8(sep) << i;
        }
        masks[k] = m;
    }
}

#if defined(ASE2HEAT_X86_64)

using kernel_targets::Bits16;
using kernel_targets::Bits32;

void ClassifySse2(const char* p, std::size_t count, BlockMasks* masks) {
    const __m128i lf = _mm_set1_epi8(kLineFeed);
    const __m128i cr = _mm_set1_epi8(kCarriageReturn);
    const __m128i eot = _mm_set1_epi8(kEndOfText);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i nbsp = _mm_set1_epi8('\xA0');
    for (std::size_t k = 0; k < count; ++k, p += kBlockBytes) {
        // The masks are gathered with OR, so they must start at 0; the caller's array may be
        // uninitialised, as it is in SeparatorBits.
        BlockMasks m{0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            // Unaligned loads are needed, since p may be any address, such as the start of a line.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, eot));
            const __m128i sep =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                             _mm_cmpeq_epi8(v, nbsp));
            // Register i holds bytes 16i to 16i + 15, so the last one's bits move up by 48.
            const int shift = 16 * i;
            m.line_feeds_and_ctrl_zs |= Bits16(ends) << shift;
            m.carriage_returns |= Bits16(_mm_cmpeq_epi8(v, cr)) << shift;
            m.separators |= Bits16(sep) << shift;
        }
        masks[k] = m;
    }
}

// Run this kernel only where CpuSupports says yes for kAvx2; elsewhere its instructions would
// fault.
ASE2HEAT_TARGET("avx2")
void ClassifyAvx2(const char* p, std::size_t count, BlockMasks* masks) {
    const __m256i lf = _mm256_set1_epi8(kLineFeed);
    const __m256i cr = _mm256_set1_epi8(kCarriageReturn);
    const __m256i eot = _mm256_set1_epi8(kEndOfText);
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i tab = _mm256_set1_epi8('\t');
    const __m256i nbsp = _mm256_set1_epi8('\xA0');
    for (std::size_t k = 0; k < count; ++k, p += kBlockBytes) {
        BlockMasks m{0, 0, 0};
        for (int i = 0; i < 2; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
            const __m256i ends =
                _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, eot));
            const __m256i sep = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi8(v, space), _mm256_cmpeq_epi8(v, tab)),
                _mm256_cmpeq_epi8(v, nbsp));
            const int shift = 32 * i;
            m.line_feeds_and_ctrl_zs |= Bits32(ends) << shift;
            m.carriage_returns |= Bits32(_mm256_cmpeq_epi8(v, cr)) << shift;
            m.separators |= Bits32(sep) << shift;
        }
        masks[k] = m;
    }
}

ASE2HEAT_TARGET("avx512f,avx512bw")
void ClassifyAvx512bw(const char* p, std::size_t count, BlockMasks* masks) {
    const __m512i lf = _mm512_set1_epi8(kLineFeed);
    const __m512i cr = _mm512_set1_epi8(kCarriageReturn);
    const __m512i eot = _mm512_set1_epi8(kEndOfText);
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i tab = _mm512_set1_epi8('\t');
    const __m512i nbsp = _mm512_set1_epi8('\xA0');
    for (std::size_t k = 0; k < count; ++k, p += kBlockBytes) {
        const __m512i v = _mm512_loadu_si512(p);
        // A 512-bit compare yields a 64-bit mask with byte i at bit i, so one load covers the
        // block and nothing needs shifting or gathering.
        masks[k].line_feeds_and_ctrl_zs =
            _mm512_cmpeq_epi8_mask(v, lf) | _mm512_cmpeq_epi8_mask(v, eot);
        masks[k].carriage_returns = _mm512_cmpeq_epi8_mask(v, cr);
        masks[k].separators = _mm512_cmpeq_epi8_mask(v, space) | _mm512_cmpeq_epi8_mask(v, tab) |
                              _mm512_cmpeq_epi8_mask(v, nbsp);
    }
}

#endif  // ASE2HEAT_X86_64

Kernel KernelFor(InstructionSet set) {
    switch (set) {
#if defined(ASE2HEAT_X86_64)
        case InstructionSet::kSse2:
            return ClassifySse2;
        case InstructionSet::kAvx2:
            return ClassifyAvx2;
        case InstructionSet::kAvx512bw:
            return ClassifyAvx512bw;
#endif
        // Takes kPlain and, in builds for other processors, every other value too.
        default:
            return ClassifyPlain;
    }
}

InstructionSet ChooseInstructionSet() {
    if (const char* forced = std::getenv("ASE2HEAT_INSTRUCTION_SET")) {
        for (const InstructionSet set : kAllInstructionSets) {
            // The name must match exactly. An unknown name, or a kernel this processor lacks, is
            // passed over silently and the widest one is chosen below.
            if (forced == InstructionSetName(set) && CpuSupports(set)) {
                return set;
            }
        }
    }
    InstructionSet widest = InstructionSet::kPlain;
    // The last supported entry wins, so kAllInstructionSets must stay ordered from narrowest to
    // widest.
    for (const InstructionSet set : kAllInstructionSets) {
        if (CpuSupports(set)) {
            widest = set;
        }
    }
    return widest;
}

}  // namespace

std::string_view InstructionSetName(InstructionSet set) {
    switch (set) {
        case InstructionSet::kSse2:
            return "sse2";
        case InstructionSet::kAvx2:
            return "avx2";
        case InstructionSet::kAvx512bw:
            return "avx512bw";
        default:
            return "plain";
    }
}

bool CpuSupports(InstructionSet set) {
    switch (set) {
        case InstructionSet::kPlain:
            return true;
#if defined(ASE2HEAT_X86_64)
        case InstructionSet::kSse2:
            return true;  // part of x86-64 itself
        case InstructionSet::kAvx2:
            return ASE2HEAT_CPU_HAS("avx2");
        case InstructionSet::kAvx512bw:
            return ASE2HEAT_CPU_HAS("avx512bw");
#endif
        default:
            return false;
    }
}

InstructionSet ActiveInstructionSet() {
    // Initialised once, even with several threads calling; changing the environment variable
    // afterwards has no effect.
    static const InstructionSet active = ChooseInstructionSet();
    return active;
}

bool BitInstructionsActive() {
#if defined(ASE2HEAT_X86_64)
    // The comparison relies on the enum's order. With "sse2" forced the result is false, even on a
    // processor that has BMI1 and BMI2.
    static const bool active = ActiveInstructionSet() >= InstructionSet::kAvx2 &&
                               ASE2HEAT_CPU_HAS("bmi") && ASE2HEAT_CPU_HAS("bmi2");
    return active;
#else
    return false;
#endif
}

void ClassifyBlocks(const char* p, std::size_t count, BlockMasks* masks) {
    // Keeping the pointer spares each later call the choice of a kernel. A count of 0 writes no
    // masks.
    static const Kernel kernel = KernelFor(ActiveInstructionSet());
    kernel(p, count, masks);
}

std::uint64_t SeparatorBits(const char* p) {
    BlockMasks block;
    ClassifyBlocks(p, 1, &block);
    return block.separators;
}

void ClassifyBlocksWith(InstructionSet set, const char* p, std::size_t count, BlockMasks* masks) {
    // Looks the kernel up on each call and does not ask CpuSupports, so the caller has to.
    KernelFor(set)(p, count, masks);
}

}  // namespace ase2heat
