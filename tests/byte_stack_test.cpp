#include "byte_stack.hpp"

#include <gtest/gtest.h>

#include "string_spill.hpp"

#include <random>
#include <string>

namespace ase2heat {
namespace {

using testing::CountingSpill;

std::string Contents(const ByteStack& stack) {
    std::string all;
    stack.Read(0, stack.size(), [&all](std::string_view piece) { all.append(piece); });
    return all;
}

// Pushes, pops and reads at random, in memories of several sizes, against
// a string: the stack holds what the string holds, read from anywhere.
TEST(ByteStackTest, HoldsWhatWasPushedWhereverItWaits) {
    for (const std::size_t memory :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1} << 20}) {
        std::string spilled;
        std::uint64_t moved = 0;
        const MakeStackSpill make = [&] {
            return std::make_unique<CountingSpill>(&spilled, &moved);
        };
        ByteStack stack({&make, memory});
        std::string model;
        std::mt19937 random(static_cast<unsigned>(memory));
        for (int step = 0; step < 4000; ++step) {
            const unsigned what = random() % 8;
            if (what < 4) {
                std::string bytes(random() % 40, '\0');
                for (char& c : bytes) {
                    c = static_cast<char>('a' + random() % 26);
                }
                stack.Append(bytes);
                model += bytes;
            } else if (what < 6) {
                // Mostly a record's worth, sometimes far down.
                const std::size_t down = random() % 8 == 0 ? model.size() : 60;
                const std::size_t to = model.size() - random() % (std::min(down, model.size()) + 1);
                stack.Truncate(to);
                model.resize(to);
            } else if (!model.empty()) {
                const std::size_t at = random() % model.size();
                const std::size_t size = random() % (model.size() - at + 1);
                std::string read(size, '\0');
                stack.Copy(at, read.data(), size);
                ASSERT_EQ(read, model.substr(at, size)) << memory << " " << step;
                ASSERT_EQ(stack.Same(at, at, size), true);
                const std::size_t other = random() % (model.size() - size + 1);
                ASSERT_EQ(stack.Same(at, other, size),
                          model.compare(at, size, model, other, size) == 0);
            }
            ASSERT_EQ(stack.size(), model.size());
        }
        EXPECT_EQ(Contents(stack), model) << memory;
        if (memory == std::size_t{1} << 20) {
            EXPECT_EQ(moved, 0u);  // never outgrew its memory
        }
    }
}

// Popping record by record below the memory reads back half of it at
// once, and pushing past it writes half: pushes and pops about the
// boundary move each byte through the spill a bounded number of times.
TEST(ByteStackTest, BytesPassThroughTheSpillInProportionToThePushes) {
    constexpr std::size_t kMemory = 1024;
    std::string spilled;
    std::uint64_t moved = 0;
    const MakeStackSpill make = [&] { return std::make_unique<CountingSpill>(&spilled, &moved); };
    ByteStack stack({&make, kMemory});
    const std::string record(16, 'r');
    std::uint64_t pushed = 0;
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 300; ++i) {
            stack.Append(record);
            pushed += record.size();
        }
        // Back and forth across where memory and spill meet.
        for (int i = 0; i < 2000; ++i) {
            if (i % 2 == 0) {
                stack.Truncate(stack.size() - record.size());
            } else {
                stack.Append(record);
                pushed += record.size();
            }
        }
        for (int i = 0; i < 299; ++i) {
            stack.Truncate(stack.size() - record.size());
        }
    }
    EXPECT_EQ(stack.size(), 200 * record.size());
    EXPECT_LE(moved, 4 * pushed);
    EXPECT_EQ(Contents(stack), std::string(200 * record.size(), 'r'));
}

// Without a spill everything stays in memory, however much.
TEST(ByteStackTest, WithoutASpillItAllStaysInMemory) {
    ByteStack stack({nullptr, 4});
    stack.Append("0123456789");
    stack.Truncate(3);
    stack.Append("abc");
    EXPECT_EQ(Contents(stack), "012abc");
    const StackedText text{&stack, 2, 3};
    EXPECT_EQ(text.FirstBytes(2), "2a");
    EXPECT_EQ(text.FirstBytes(10), "2ab");
}

}  // namespace
}  // namespace ase2heat
