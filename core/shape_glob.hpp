#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ase2heat {

// A pattern a name is matched against, as a shell matches file names, with
// ASCII case ignored (FoldedAscii) and every byte standing for itself:
//   *        any run of bytes, none included;
//   ?        any one byte;
//   [...]    one of the bytes listed, where a-z stands for every byte from
//            a to z; a ] right after the [ (or the [!) is listed, not the
//            end of the list;
//   [!...]   one byte not listed.
// A [ that no ] closes stands for itself; there is no escape character, so
// [*], [?] and [[] stand for *, ? and [. The empty pattern matches only the
// empty name.
//
// A name may be fed a piece at a time (a name too long to keep is read so):
// matching keeps a set of places in the pattern, never the name.
class ShapeGlob {
  public:
    explicit ShapeGlob(std::string_view pattern);

    const std::string& pattern() const { return pattern_; }
    bool Matches(std::string_view name) const;

    // Matching as the name's bytes arrive.
    class Matcher {
      public:
        explicit Matcher(const ShapeGlob& glob);
        void Feed(std::string_view bytes);
        // Whether the bytes fed so far match the whole pattern.
        bool Matched() const;
        // Nothing fed from now on can match.
        bool Dead() const { return places_.empty(); }

      private:
        // Adds place (and, after a star, the place past it: a star may
        // match nothing) to next_, which is kept in order.
        void Reach(std::size_t place);
        const ShapeGlob* glob_;
        // The places reached, in order, each once; place i: the first i
        // tokens are matched. Only the places reached are kept and
        // visited, so a byte costs what the pattern can still be doing
        // there, not the pattern's length: a long pattern against a
        // million short names stays quick.
        std::vector<std::size_t> places_;
        std::vector<std::size_t> next_;
    };

  private:
    enum class Kind : std::uint8_t { kByte, kAny, kStar, kSet };
    struct Token {
        Kind kind;
        // kByte: the byte, folded; kSet: which bytes, both cases included.
        char byte = 0;
        std::array<std::uint64_t, 4> set{};
        bool Takes(char c) const;
    };

    std::string pattern_;
    std::vector<Token> tokens_;
};

}  // namespace ase2heat
