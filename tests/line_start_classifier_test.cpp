#include "line_start_classifier.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ase2heat {
namespace {

bool IsSeparator(unsigned char c) {
    return c == ' ' || c == '\t' || c == 0xA0;
}

// Every byte value at every place of a block, and after a '*' (a pair that
// crosses a block's end among them), through each kernel this processor
// runs: each mask must have the bit of exactly the bytes it names.
TEST(LineStartClassifierTest, EachKernelMarksExactlyTheBytesOfEachMask) {
    std::vector<char> bytes;
    for (int round = 0; round < 2; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes.push_back(static_cast<char>(round == 0 ? value : 255 - value));
            bytes.push_back('*');
            bytes.push_back(static_cast<char>(value));
        }
    }
    bytes.push_back('s');  // the byte after the last block, read for its '*'
    for (const InstructionSet set : kAllInstructionSets) {
        if (!CpuSupports(set)) {
            continue;
        }
        SCOPED_TRACE(std::string(InstructionSetName(set)));
        for (std::size_t start = 0; start < kBlockBytes; ++start) {
            const std::size_t count = (bytes.size() - 1 - start) / kBlockBytes;
            std::vector<LineStartMasks> masks(count);
            ClassifyLineStartsWith(set, bytes.data() + start, count, masks.data());
            for (std::size_t i = 0; i < count * kBlockBytes; ++i) {
                const auto c = static_cast<unsigned char>(bytes[start + i]);
                const auto next = static_cast<unsigned char>(bytes[start + i + 1]);
                const LineStartMasks& m = masks[i / kBlockBytes];
                const std::uint64_t bit = std::uint64_t{1} << (i % kBlockBytes);
                ASSERT_EQ((m.line_feeds & bit) != 0, c == '\n') << "byte " << int{c};
                ASSERT_EQ((m.carriage_returns & bit) != 0, c == '\r') << "byte " << int{c};
                ASSERT_EQ((m.ctrl_zs & bit) != 0, c == 0x1A) << "byte " << int{c};
                ASSERT_EQ((m.separators & bit) != 0, IsSeparator(c)) << "byte " << int{c};
                ASSERT_EQ((m.star_esses & bit) != 0, c == '*' && (next == 's' || next == 'S'))
                    << "byte " << int{c} << " then " << int{next};
            }
        }
    }
}

}  // namespace
}  // namespace ase2heat
