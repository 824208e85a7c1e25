/*
 * Finds words in one left-to-right pass that skips separators, then a word, and counts until the
 * wanted one. The result is a view into the line, and only ExtractWord copies.
 */
#include "extract_word.hpp"

namespace ase2heat {

namespace {

std::size_t SkipSeparators(std::string_view line, std::size_t pos) {
    while (pos < line.size() && IsWordSeparator(line[pos])) {
        ++pos;
    }
    return pos;
}

std::size_t SkipWord(std::string_view line, std::size_t pos) {
    while (pos < line.size() && !IsWordSeparator(line[pos])) {
        ++pos;
    }
    return pos;
}

}  // namespace

std::optional<std::string_view> FindWord(std::string_view line, int index) {
    if (index <= 0) {
        return std::nullopt;
    }
    std::size_t pos = 0;
    for (int number = 1;; ++number) {
        const std::size_t begin = SkipSeparators(line, pos);
        // Trailing separators do not make a word: in "a b  " the search for word 3 stops here with
        // begin at 5, the line's size.
        if (begin == line.size()) {
            return std::nullopt;
        }
        pos = SkipWord(line, begin);
        if (number == index) {
            return line.substr(begin, pos - begin);
        }
    }
}

std::string ExtractWord(std::string_view line, int index) {
    return std::string(FindWord(line, index).value_or(kNullResult));
}

}  // namespace ase2heat
