// Output held back until it is wanted: read back whole or in part, from
// memory and from its temporary file alike.
#include "held_output.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ase2heat {
namespace {

std::string ReadBack(HeldOutput& held, std::uint64_t size) {
    std::string bytes;
    held.ReadBack(size, [&bytes](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

// The first size bytes, or all when fewer are held: in memory, and once
// they have outgrown it into the temporary file.
TEST(HeldOutputTest, ReadsBackTheFirstBytesAskedFor) {
    std::string large;
    for (int i = 0; large.size() < (std::size_t{3} << 20); ++i) {
        large += std::to_string(i) + ",";
    }
    for (const std::string& text : {std::string("abcdef"), large}) {
        HeldOutput held;
        held.Write(text);
        for (const std::uint64_t size :
             {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{text.size() - 1},
              std::uint64_t{text.size()}, std::uint64_t{text.size() + 1}, UINT64_MAX}) {
            EXPECT_EQ(ReadBack(held, size), text.substr(0, size))
                << size << " of " << text.size() << " bytes";
        }
    }
}

}  // namespace
}  // namespace ase2heat
