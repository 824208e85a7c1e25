/*
 * Checks that words are picked from a line by position, counted from 1. ExtractWord returns the
 * text "null_result" when the line has no such word, which includes index 0 and negative indexes.
 * FindWord does the same lookup but reports a missing word as an empty optional and a found one as
 * a view into the caller's line.
 */
#include "extract_word.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ase2heat {
namespace {

using namespace std::string_literals;

struct WordCase {
    // Held as std::string so that a line with a NUL inside keeps its full length; such literals
    // need the s suffix.
    std::string line;
    int index;
    std::string expected;
};

class ExtractWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(ExtractWordTest, PicksWordByPosition) {
    const WordCase& c = GetParam();
    EXPECT_EQ(ExtractWord(c.line, c.index), c.expected) << "index " << c.index;
}

const std::string kKnotLine = "\t\t*SHAPE_VERTEX_KNOT\t0\t-29.6063\t58.2677\t0.0000";

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractWordTest,
    ::testing::Values(WordCase{"", 1, "null_result"}, WordCase{"", 0, "null_result"},
                      WordCase{"\t \xA0", 1, "null_result"}, WordCase{"\t \xA0", 2, "null_result"},
                      WordCase{"a b", 0, "null_result"}, WordCase{"a b", -1, "null_result"},
                      WordCase{kKnotLine, 1, "*SHAPE_VERTEX_KNOT"}, WordCase{kKnotLine, 2, "0"},
                      WordCase{kKnotLine, 3, "-29.6063"}, WordCase{kKnotLine, 4, "58.2677"},
                      WordCase{kKnotLine, 5, "0.0000"}, WordCase{kKnotLine, 6, "null_result"},
                      WordCase{"a \t\xA0 b", 2, "b"}, WordCase{"a \t\xA0 b", 3, "null_result"},
                      WordCase{"x  ", 1, "x"}, WordCase{"x  ", 2, "null_result"},
                      WordCase{"a", 1, "a"}, WordCase{"a", 2, "null_result"},
                      // Only space, tab and 0xA0 separate: commas, control bytes, NUL and
                      // other high bytes stay inside words.
                      WordCase{"a,b c", 1, "a,b"}, WordCase{"a\vb\rc\fd", 1, "a\vb\rc\fd"},
                      WordCase{"a\0b c"s, 1, "a\0b"s}, WordCase{"\xA1\xFF \x80", 2, "\x80"},
                      // A real word "null_result" cannot be told from a missing one.
                      WordCase{"null_result x", 1, "null_result"}));

TEST(FindWordTest, ViewsIntoTheLine) {
    const std::string line = "  one two";
    const auto word = FindWord(line, 2);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(*word, "two");
    // Two spaces, "one" and a space fill offsets 0 to 5, so "two" starts at 6. Equal pointers
    // prove that nothing was copied, so the view is good only while the line lives.
    EXPECT_EQ(word->data(), line.data() + 6);
    EXPECT_FALSE(FindWord(line, 3).has_value());
}

}  // namespace
}  // namespace ase2heat
