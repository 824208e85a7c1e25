#include "line_conversion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ase2heat::line_conversion {
namespace {

// Whether word is keyword, ASCII case ignored, byte by byte: what the
// keyword compares must say.
bool IsKeywordByBytes(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c =
            word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
        if (c != keyword[i]) {
            return false;
        }
    }
    return true;
}

void ExpectEveryCompareAgrees(const std::string& word) {
    const bool expected = IsKeywordByBytes(word, kKnot) || IsKeywordByBytes(word, kInterp);
    EXPECT_EQ(IsKeywordOfItsSizeByPieces(word), expected) << word;
#if defined(ASE2HEAT_X86_64)
    EXPECT_EQ(IsKeywordOfItsSizeBySse2(word), expected) << word;
#endif
    EXPECT_EQ(IsShapeVertexKeyword(word), expected) << word;
}

// Both keywords in one mix of capitals in seven, and with each byte
// changed to every value: a letter's capital still matches, any other
// byte at any place does not (0xA0 is no space, a Latin-1 capital no
// letter).
TEST(LineConversionTest, KeywordComparesMatchTheKeywordsExactly) {
    for (const std::string_view keyword : {kKnot, kInterp}) {
        std::size_t letters = 0;
        for (const char c : keyword) {
            letters += c >= 'a' && c <= 'z';
        }
        for (std::uint32_t capitals = 0; capitals < (1u << letters); capitals += 7) {
            std::string word(keyword);
            std::size_t letter = 0;
            for (char& c : word) {
                if (c >= 'a' && c <= 'z' && (capitals >> letter++ & 1) != 0) {
                    c = static_cast<char>(c - 'a' + 'A');
                }
            }
            ExpectEveryCompareAgrees(word);
        }
        for (std::size_t at = 0; at < keyword.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string word(keyword);
                word[at] = static_cast<char>(byte);
                ExpectEveryCompareAgrees(word);
            }
        }
    }
    // Each keyword's head with the other's end, or an end of its own size.
    ExpectEveryCompareAgrees("*shape_vertex_intp");
    ExpectEveryCompareAgrees("*shape_vertex_knotxx");
    ExpectEveryCompareAgrees("*shape_vertexxinterp");
}

}  // namespace
}  // namespace ase2heat::line_conversion
