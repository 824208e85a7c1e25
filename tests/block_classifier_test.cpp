#include "block_classifier.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ase2heat {
namespace {

bool IsLfOrCtrlZ(unsigned char c) {
    return c == '\n' || c == 0x1A;
}
bool IsSeparator(unsigned char c) {
    return c == ' ' || c == '\t' || c == 0xA0;
}

// Every byte value at every place of a block, between bytes of every other
// value, through each kernel this processor runs: each kernel must set the
// bit of exactly the bytes the format gives a meaning.
TEST(BlockClassifierTest, EachKernelMarksExactlyTheLineBytesAndSeparators) {
    std::vector<char> bytes;
    for (int round = 0; round < 2; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes.push_back(static_cast<char>(round == 0 ? value : 255 - value));
        }
    }
    for (const InstructionSet set : kAllInstructionSets) {
        if (!CpuSupports(set)) {
            continue;
        }
        SCOPED_TRACE(std::string(InstructionSetName(set)));
        // Every start from 0 to 63, so each value falls at each bit of a block.
        for (std::size_t start = 0; start < kBlockBytes; ++start) {
            const std::size_t count = (bytes.size() - start) / kBlockBytes;
            std::vector<BlockMasks> masks(count);
            ClassifyBlocksWith(set, bytes.data() + start, count, masks.data());
            for (std::size_t i = 0; i < count * kBlockBytes; ++i) {
                const auto c = static_cast<unsigned char>(bytes[start + i]);
                const BlockMasks& m = masks[i / kBlockBytes];
                const std::uint64_t bit = std::uint64_t{1} << (i % kBlockBytes);
                ASSERT_EQ((m.line_feeds_and_ctrl_zs & bit) != 0, IsLfOrCtrlZ(c))
                    << "byte " << int{c};
                ASSERT_EQ((m.carriage_returns & bit) != 0, c == '\r') << "byte " << int{c};
                ASSERT_EQ((m.separators & bit) != 0, IsSeparator(c)) << "byte " << int{c};
            }
        }
    }
}

// The tests of this program run once per kernel, each forced through the
// environment; the run must really use the kernel it names.
TEST(BlockClassifierTest, ActiveKernelIsTheOneForcedOrTheWidest) {
    const char* forced = std::getenv("ASE2HEAT_INSTRUCTION_SET");
    if (forced != nullptr) {
        for (const InstructionSet set : kAllInstructionSets) {
            if (InstructionSetName(set) == forced && !CpuSupports(set)) {
                GTEST_SKIP() << forced << ": instruction set not run by this processor";
            }
        }
        EXPECT_EQ(InstructionSetName(ActiveInstructionSet()), forced);
        return;
    }
    InstructionSet widest = InstructionSet::kPlain;
    for (const InstructionSet set : kAllInstructionSets) {
        if (CpuSupports(set)) {
            widest = set;
        }
    }
    EXPECT_EQ(ActiveInstructionSet(), widest);
}

// The loops over lines have a version with the bit instructions and one
// for any processor; the runs with the plain and SSE2 kernels are those
// that reach the second, so it must follow the kernel.
TEST(BlockClassifierTest, BitInstructionsOnlyWithTheAvx2KernelOrWider) {
    if (ActiveInstructionSet() == InstructionSet::kPlain ||
        ActiveInstructionSet() == InstructionSet::kSse2) {
        EXPECT_FALSE(BitInstructionsActive());
    }
#if !defined(__x86_64__) && !defined(_M_X64)
    EXPECT_FALSE(BitInstructionsActive());
#endif
}

}  // namespace
}  // namespace ase2heat
