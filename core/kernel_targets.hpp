#pragma once

// How the classifiers' kernels (block_classifier.cpp,
// line_start_classifier.cpp), and the loops that walk their bits line by
// line (line_conversion.hpp, vertex_line_scan.hpp), are compiled for each
// instruction set. Not for use outside them.
//
// The wider kernels are compiled for their instruction set function by
// function, so the program as a whole still runs on any x86-64 processor and
// picks them only where the processor has them. GCC and Clang (mingw-w64
// included) have both the attribute and the processor check; elsewhere only
// the kernels every x86-64 processor runs are offered, and the loops'
// versions for any processor.

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define ASE2HEAT_X86_64 1
#include <immintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define ASE2HEAT_TARGET(isa) __attribute__((target(isa)))
#define ASE2HEAT_CPU_HAS(feature) __builtin_cpu_supports(feature)
#else
#define ASE2HEAT_TARGET(isa)
#define ASE2HEAT_CPU_HAS(feature) false
#endif

#if defined(ASE2HEAT_X86_64)
namespace ase2heat::kernel_targets {

// The top bits of 16 or 32 bytes of compare results, byte i's as bit i.
inline std::uint64_t Bits16(__m128i bytes) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(bytes));
}

ASE2HEAT_TARGET("avx2")
inline std::uint64_t Bits32(__m256i bytes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

}  // namespace ase2heat::kernel_targets
#endif
