/*
 * Turns text into bit masks, 64 bytes at a time, so that later code can find line ends, separators
 * and possible keyword starts without looking at single bytes. The kernels differ in how many
 * bytes one step compares, but give the same five masks for the same input, so a change to one
 * rule has to be made in all of them. A block depends on nothing before it, and on just one byte
 * after it. The first ordinary call picks the kernel that later ones reuse, while the variant
 * taking an instruction set looks its kernel up on each call.
 */
#include "line_start_classifier.hpp"

#include "kernel_targets.hpp"

namespace ase2heat {

namespace {

using Kernel = void (*)(const char* p, std::size_t count, LineStartMasks* masks);

// 's' and 'S' differ only in 0x20, which no other byte sets them to.
constexpr char kCaseBit = 0x20;
constexpr char kLowerS = 's';

// States the rules one byte at a time, in plain C++ that needs no special instructions; the vector
// kernels have to match it bit for bit.
void ClassifyPlain(const char* p, std::size_t count, LineStartMasks* masks) {
    for (std::size_t k = 0; k < count; ++k, p += kBlockBytes) {
        LineStartMasks m{0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < kBlockBytes; ++i) {
            const char c = p[i];
            const std::uint64_t bit = std::uint64_t{1} << i;
            m.line_feeds |= c == kLineFeed ? bit : 0;
            m.carriage_returns |= c == kCarriageReturn ? bit : 0;
            m.ctrl_zs |= c == kEndOfText ? bit : 0;
            // The 0xA0 is written as a char so that it compares equal where char is signed too;
            // the plain number 160 would never match there.
            m.separators |= c == ' ' || c == '\t' || c == '\xA0' ? bit : 0;
            // For i = 63 the second byte is p[64], outside the block. With '*' at 63 and 'S'
            // (0x53) at 64, 0x53 | 0x20 gives 0x73, 's', so bit 63 is set here and the pair is not
            // lost between blocks.
            m.star_esses |= c == '*' && static_cast<char>(p[i + 1] | kCaseBit) == kLowerS ? bit : 0;
        }
        masks[k] = m;
    }
}

#if defined(ASE2HEAT_X86_64)

using kernel_targets::Bits16;
using kernel_targets::Bits32;

void ClassifySse2(const char* p, std::size_t count, LineStartMasks* masks) {
    const __m128i lf = _mm_set1_epi8(kLineFeed);
    const __m128i cr = _mm_set1_epi8(kCarriageReturn);
    const __m128i eot = _mm_set1_epi8(kEndOfText);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i nbsp = _mm_set1_epi8('\xA0');
    const __m128i star = _mm_set1_epi8('*');
    const __m128i case_bit = _mm_set1_epi8(kCaseBit);
    const __m128i s = _mm_set1_epi8(kLowerS);
    for (std::size_t k = 0; k < count; ++k, p += kBlockBytes) {
        LineStartMasks m{0, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            // The same bytes shifted by one, so that each lane of next holds the follower of that
            // lane in v. The last quarter loads p[49] to p[64].
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 1));
            const __m128i sep =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                             _mm_cmpeq_epi8(v, nbsp));
            const __m128i star_s = _mm_and_si128(_mm_cmpeq_epi8(v, star),
                                                 _mm_cmpeq_epi8(_mm_or_si128(next, case_bit), s));
            // Each quarter's 16 bits move to their place in the block: byte 5 of quarter 2 becomes
            // bit 37. Bits16 returns 64 bits, without which a shift by 32 or 48 would not be
            // valid.
            const int shift = 16 * i;
            m.line_feeds |= Bits16(_mm_cmpeq_epi8(v, lf)) << shift;
            m.carriage_returns |= Bits16(_mm_cmpeq_epi8(v, cr)) << shift;
            m.ctrl_zs |= Bits16(_mm_cmpeq_epi8(v, eot)) << shift;
            m.separators |= Bits16(sep) << shift;
            m.star_esses |= Bits16(star_s) << shift;
        }
        masks[k] = m;
    }
}

// May run only where the processor has AVX2, which KernelFor does not check.
ASE2HEAT_TARGET("avx2")
void ClassifyAvx2(const char* p, std::size_t count, LineStartMasks* masks) {
    const __m256i lf = _mm256_set1_epi8(kLineFeed);
    const __m256i cr = _mm256_set1_epi8(kCarriageReturn);
    const __m256i eot = _mm256_set1_epi8(kEndOfText);
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i tab = _mm256_set1_epi8('\t');
    const __m256i nbsp = _mm256_set1_epi8('\xA0');
    const __m256i star = _mm256_set1_epi8('*');
    const __m256i case_bit = _mm256_set1_epi8(kCaseBit);
    const __m256i s = _mm256_set1_epi8(kLowerS);
    for (std::size_t k = 0; k < count; ++k, p += kBlockBytes) {
        LineStartMasks m{0, 0, 0, 0, 0};
        for (int i = 0; i < 2; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
            const __m256i next =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i + 1));
            const __m256i sep = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi8(v, space), _mm256_cmpeq_epi8(v, tab)),
                _mm256_cmpeq_epi8(v, nbsp));
            const __m256i star_s = _mm256_and_si256(
                _mm256_cmpeq_epi8(v, star), _mm256_cmpeq_epi8(_mm256_or_si256(next, case_bit), s));
            // Bits32 goes through an unsigned 32-bit value first. A match at byte 31 makes the raw
            // result a negative int, which widened directly would also set bits 32 to 63.
            const int shift = 32 * i;
            m.line_feeds |= Bits32(_mm256_cmpeq_epi8(v, lf)) << shift;
            m.carriage_returns |= Bits32(_mm256_cmpeq_epi8(v, cr)) << shift;
            m.ctrl_zs |= Bits32(_mm256_cmpeq_epi8(v, eot)) << shift;
            m.separators |= Bits32(sep) << shift;
            m.star_esses |= Bits32(star_s) << shift;
        }
        masks[k] = m;
    }
}

// One compare yields the 64-bit mask itself, so there are no parts to shift together and the
// fields are assigned outright.
ASE2HEAT_TARGET("avx512f,avx512bw")
void ClassifyAvx512bw(const char* p, std::size_t count, LineStartMasks* masks) {
    const __m512i lf = _mm512_set1_epi8(kLineFeed);
    const __m512i cr = _mm512_set1_epi8(kCarriageReturn);
    const __m512i eot = _mm512_set1_epi8(kEndOfText);
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i tab = _mm512_set1_epi8('\t');
    const __m512i nbsp = _mm512_set1_epi8('\xA0');
    const __m512i star = _mm512_set1_epi8('*');
    const __m512i case_bit = _mm512_set1_epi8(kCaseBit);
    const __m512i s = _mm512_set1_epi8(kLowerS);
    for (std::size_t k = 0; k < count; ++k, p += kBlockBytes) {
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i next = _mm512_loadu_si512(p + 1);
        masks[k].line_feeds = _mm512_cmpeq_epi8_mask(v, lf);
        masks[k].carriage_returns = _mm512_cmpeq_epi8_mask(v, cr);
        masks[k].ctrl_zs = _mm512_cmpeq_epi8_mask(v, eot);
        masks[k].separators = _mm512_cmpeq_epi8_mask(v, space) | _mm512_cmpeq_epi8_mask(v, tab) |
                              _mm512_cmpeq_epi8_mask(v, nbsp);
        masks[k].star_esses = _mm512_cmpeq_epi8_mask(v, star) &
                              _mm512_cmpeq_epi8_mask(_mm512_or_si512(next, case_bit), s);
    }
}

#endif  // ASE2HEAT_X86_64

// Off x86-64 the vector cases are not compiled, and every set gets the plain kernel.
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
        default:
            return ClassifyPlain;
    }
}

}  // namespace

void ClassifyLineStarts(const char* p, std::size_t count, LineStartMasks* masks) {
    // Initialised once, even when several threads make the first call together. The indirect call
    // is paid per run of count blocks, not per block.
    static const Kernel kernel = KernelFor(ActiveInstructionSet());
    kernel(p, count, masks);
}

void ClassifyLineStartsWith(InstructionSet set, const char* p, std::size_t count,
                            LineStartMasks* masks) {
    KernelFor(set)(p, count, masks);
}

}  // namespace ase2heat
