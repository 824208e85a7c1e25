// Patterns that choose shapes by name: the rules as a table, and the same
// answer whatever pieces a long name arrives in.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ascii_case.hpp"
#include "shape_glob.hpp"

namespace ase2heat {
namespace {

TEST(ShapeGlobTest, MatchesAsTheRulesSay) {
    const struct {
        std::string pattern;
        std::string name;
        bool matches;
    } cases[] = {
        // Whole names only, ASCII case ignored.
        {"Fence01", "Fence01", true},
        {"fence01", "FENCE01", true},
        {"Fence01", "Fence011", false},
        {"Fence01", "Fence0", false},
        {"Fence*", "Fence", true},
        {"Fence*", "fence03", true},
        {"Fence*", "MyFence03", false},
        {"*Helix*", "TeslaCoilHelix04", true},
        {"*", "", true},
        {"**", "anything", true},
        {"a*b*c", "aXXbYYbZc", true},
        {"a*b*c", "aXXbYY", false},
        {"fence0?", "FENCE01", true},
        {"fence0?", "fence0", false},
        {"fence0?", "fence012", false},
        {"?", "", false},
        // Lists and ranges, and their complements; case ignored there too.
        {"Fence0[12]", "fence02", true},
        {"Fence0[12]", "fence03", false},
        {"Fence0[!12]", "fence03", true},
        {"Fence0[!12]", "fence01", false},
        {"[a-c]x", "Bx", true},
        {"[A-C]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "Dx", true},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[a-]", "-", true},
        // The special bytes stand for themselves in a list; a [ no ] closes
        // stands for itself.
        {"[*]", "*", true},
        {"[*]", "x", false},
        {"a[*]b", "a*b", true},
        {"a[?]", "a?", true},
        {"a[?]", "ab", false},
        {"[[]x", "[x", true},
        {"[x", "[x", true},
        {"[x", "x", false},
        {"[!", "[!", true},
        {"a\\b", "a\\b", true},
        // Bytes past ASCII are matched as bytes, never folded; ? takes one.
        {"caf\xc3\xa9", "CAF\xc3\xa9", true},
        {"caf\xc3\xa9", "caf\xc3\x89", false},
        {"caf?", "caf\xc3\xa9", false},
        {"caf??", "caf\xc3\xa9", true},
        {"[\xe9]", "\xe9", true},
        {"[\xc0-\xff]", "\xe9", true},
        {"[!\xc0-\xff]", "\xe9", false},
        // Other bytes a name holds: tabs, NULs, quotes.
        {"a?b", std::string("a\0b", 3), true},
        {"a\t*", "a\tb", true},
        {"*\"*", "say \"hi\"", true},
        // The empty pattern matches only the empty name.
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShapeGlob(c.pattern).Matches(c.name), c.matches)
            << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
    }
}

TEST(ShapeGlobTest, ANameInPiecesMatchesAsWhole) {
    const ShapeGlob glob("*a?c*[!x]");
    for (const std::string name : {"zzabcz", "abcx", "abc", "zzzazczzzy", "azc"}) {
        for (std::size_t cut = 0; cut <= name.size(); ++cut) {
            ShapeGlob::Matcher matcher(glob);
            matcher.Feed(name.substr(0, cut));
            matcher.Feed(name.substr(cut));
            EXPECT_EQ(matcher.Matched(), glob.Matches(name)) << name << " cut at " << cut;
        }
    }
    // A long name costs the pattern's places, however long it is.
    const std::string long_name = std::string(1 << 20, 'n') + "abcy";
    EXPECT_TRUE(glob.Matches(long_name));
    EXPECT_FALSE(ShapeGlob("n*x").Matches(long_name));
}

// What a pattern of bytes, ? and * means, written the slow way: every
// pattern and name of a few bytes is matched as this says.
bool MatchesByTrying(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) {
        return name.empty();
    }
    if (pattern[0] == '*') {
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (MatchesByTrying(pattern.substr(1), name.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    return !name.empty() &&
           (pattern[0] == '?' || FoldedAscii(pattern[0]) == FoldedAscii(name[0])) &&
           MatchesByTrying(pattern.substr(1), name.substr(1));
}

TEST(ShapeGlobTest, StarsAndMarksMatchAsTryingEveryWay) {
    // Every string of up to six of these bytes, as pattern and as name.
    const auto all = [](std::string_view bytes) {
        std::vector<std::string> out{""};
        for (std::size_t from = 0, n = 0; n < 6; ++n) {
            const std::size_t to = out.size();
            for (std::size_t i = from; i < to; ++i) {
                for (const char b : bytes) {
                    out.push_back(out[i] + b);
                }
            }
            from = to;
        }
        return out;
    };
    const std::vector<std::string> names = all("aB");
    for (const std::string& pattern : all("a*?")) {
        const ShapeGlob glob(pattern);
        for (const std::string& name : names) {
            ASSERT_EQ(glob.Matches(name), MatchesByTrying(pattern, name))
                << "pattern \"" << pattern << "\", name \"" << name << "\"";
        }
    }
}

TEST(ShapeGlobTest, TheCaseRuleFoldsOnlyAsciiLetters) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        EXPECT_EQ(FoldedAscii(c), upper ? static_cast<char>(b + 32) : c) << b;
        EXPECT_EQ(OtherAsciiCase(c), upper   ? static_cast<char>(b + 32)
                                     : lower ? static_cast<char>(b - 32)
                                             : c)
            << b;
    }
}

}  // namespace
}  // namespace ase2heat
