/*
 * Turns a shape name pattern into a list of tokens and matches names against it, ASCII case
 * ignored. The matcher never backtracks: it holds each token place the bytes so far can have led
 * to, and moves them all on by one byte at a time. A name can therefore be fed in pieces, and
 * matches if the place past the last token is among those held at its end.
 */
#include "shape_glob.hpp"

#include <algorithm>

#include "ascii_case.hpp"

namespace ase2heat {

namespace {

// A set has one bit for each byte value: ']' (93) is bit 29 of word 1.
void Add(std::array<std::uint64_t, 4>& set, unsigned char c) {
    set[c / 64] |= std::uint64_t{1} << (c % 64);
}

bool Has(const std::array<std::uint64_t, 4>& set, unsigned char c) {
    return (set[c / 64] >> (c % 64) & 1) != 0;
}

}  // namespace

bool ShapeGlob::Token::Takes(char c) const {
    switch (kind) {
        case Kind::kByte:
            return FoldedAscii(c) == byte;
        case Kind::kAny:
            return true;
        case Kind::kSet:
            return Has(set, static_cast<unsigned char>(c));
        case Kind::kStar:
            // Feed handles a star itself, before it asks Takes.
            break;
    }
    return false;
}

ShapeGlob::ShapeGlob(std::string_view pattern) : pattern_(pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*') {
            // Stars in a row match what one does.
            if (tokens_.empty() || tokens_.back().kind != Kind::kStar) {
                tokens_.push_back({Kind::kStar});
            }
            continue;
        }
        if (c == '?') {
            tokens_.push_back({Kind::kAny});
            continue;
        }
        if (c == '[') {
            std::size_t at = i + 1;
            const bool negated = at < pattern.size() && pattern[at] == '!';
            at += negated;
            // A ] first in the list is listed.
            const std::size_t end = pattern.find(']', at + 1);
            // Without a closing ], the [ falls through and stands for itself, as in "[]" or "[!]".
            if (at < pattern.size() && end != std::string_view::npos) {
                Token token{Kind::kSet};
                for (std::size_t j = at; j < end; ++j) {
                    const auto low = static_cast<unsigned char>(pattern[j]);
                    auto high = low;
                    // A - is a range only with a byte after it inside the list: "[a-]" lists a and
                    // -.
                    if (j + 2 < end && pattern[j + 1] == '-') {
                        high = static_cast<unsigned char>(pattern[j + 2]);
                        j += 2;
                    }
                    // The counter is wider than a byte, so that a range up to 255 ends.
                    for (unsigned b = low; b <= high; ++b) {
                        Add(token.set, static_cast<unsigned char>(b));
                    }
                }
                // Case ignored: a byte listed lists its other case too.
                std::array<std::uint64_t, 4> both = token.set;
                for (unsigned b = 0; b < 256; ++b) {
                    if (Has(token.set, static_cast<unsigned char>(b))) {
                        Add(both, static_cast<unsigned char>(OtherAsciiCase(static_cast<char>(b))));
                    }
                }
                token.set = both;
                // Negated only after both cases are in: "[!a]" refuses A as well. The other way
                // round, A would bring a back.
                if (negated) {
                    for (std::uint64_t& word : token.set) {
                        word = ~word;
                    }
                }
                tokens_.push_back(token);
                i = end;
                continue;
            }
        }
        tokens_.push_back({Kind::kByte, FoldedAscii(c)});
    }
}

bool ShapeGlob::Matches(std::string_view name) const {
    Matcher matcher(*this);
    matcher.Feed(name);
    return matcher.Matched();
}

ShapeGlob::Matcher::Matcher(const ShapeGlob& glob) : glob_(&glob) {
    // Before any byte is read, a leading star already reaches the place past it, so "*" matches an
    // empty name.
    Reach(0);
    places_.swap(next_);
}

void ShapeGlob::Matcher::Reach(std::size_t place) {
    const std::vector<Token>& tokens = glob_->tokens_;
    // Places come in order but for the one past a star, which a later
    // place can reach again: kept once, in order.
    const auto add = [this](std::size_t at) {
        auto where = next_.end();
        while (where != next_.begin() && *(where - 1) >= at) {
            --where;
        }
        if (where == next_.end() || *where != at) {
            next_.insert(where, at);
        }
    };
    add(place);
    // Stars in a row are one token: the place past a star is no star.
    if (place < tokens.size() && tokens[place].kind == Kind::kStar) {
        add(place + 1);
    }
}

// With "a*b", the places go from {0} to {1, 2} after "a" and {1, 2, 3} after "b", a match; a
// further "c" leaves {1, 2}, none.
void ShapeGlob::Matcher::Feed(std::string_view bytes) {
    const std::vector<Token>& tokens = glob_->tokens_;
    for (const char c : bytes) {
        if (Dead()) {
            return;
        }
        next_.clear();
        for (const std::size_t place : places_) {
            // The end takes no more bytes, so this way of matching is dropped.
            if (place == tokens.size()) {
                continue;
            }
            if (tokens[place].kind == Kind::kStar) {
                Reach(place);
            } else if (tokens[place].Takes(c)) {
                Reach(place + 1);
            }
        }
        places_.swap(next_);
    }
}

bool ShapeGlob::Matcher::Matched() const {
    // Places are in ascending order, so the end can only be the last.
    return !places_.empty() && places_.back() == glob_->tokens_.size();
}

}  // namespace ase2heat
