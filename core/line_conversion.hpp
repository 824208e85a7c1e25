#pragma once

// The conversion of one line, shared by every loop that converts lines: the
// whole conversion (convert_ase.cpp) and the conversion of chosen shapes
// (shape_selection.cpp), so that each writes a vertex line exactly alike.
// Not for use outside the core.

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ase_line_reader.hpp"
#include "block_classifier.hpp"
#include "convert_ase.hpp"
#include "extract_word.hpp"
#include "kernel_targets.hpp"
#include "keyword_piece.hpp"
#include "output_buffer.hpp"
#include "padding.hpp"

namespace ase2heat::line_conversion {

// The keywords in overlapping eight-byte pieces: both start with
// "*shape_vertex_", which the pieces at 0 and 6 cover, and end in eight
// bytes of their own.
constexpr std::string_view kKnot = "*shape_vertex_knot";
constexpr std::string_view kInterp = "*shape_vertex_interp";  // the longer keyword
constexpr KeywordPiece kShapeV = PieceOf(kKnot, 0);
constexpr KeywordPiece kVertex = PieceOf(kKnot, 6);
constexpr KeywordPiece kKnotEnd = PieceOf(kKnot, kKnot.size() - 8);
constexpr KeywordPiece kInterpEnd = PieceOf(kInterp, kInterp.size() - 8);

// One test for both sizes, 18 and 20, which knots and interpolated vertices
// take in turn: the two tests of each size cost a branch taken on every
// line of the second.
static_assert(kInterp.size() == kKnot.size() + 2);
inline bool HasKeywordSize(std::string_view word) {
    // Below kKnot.size() the difference wraps to a number far above 2.
    return ((word.size() - kKnot.size()) | 2) == 2;
}

// The end pieces by size, as (size - kKnot.size()) / 2 picks them: a load,
// where picking by a test takes a compare and a pair of moves.
inline constexpr KeywordPiece kEnds[2] = {kKnotEnd, kInterpEnd};
static_assert((kInterp.size() - kKnot.size()) / 2 == 1);

// For a word as long as one of the keywords: whether it is that keyword,
// ASCII case ignored, compared in three overlapping eight-byte pieces.
// Knots and interpolated vertices come in any order, so the end is picked
// by size and all pieces compared, without a branch to mispredict.
inline bool IsKeywordOfItsSizeByPieces(std::string_view word) {
    const KeywordPiece& end = kEnds[(word.size() - kKnot.size()) / 2];
    const char* const p = word.data();
    return (Difference(p, kShapeV) | Difference(p + 6, kVertex) |
            Difference(p + word.size() - 8, end)) == 0;
}

#if defined(ASE2HEAT_X86_64)
// The same with the shared head, "*shape_vertex_", in one sixteen-byte
// compare (SSE2, which every x86-64 processor has): half the instructions
// of the pieces. The word's own bytes cover the load: it is 18 or 20 long.
inline bool IsKeywordOfItsSizeBySse2(std::string_view word) {
    constexpr std::size_t kHead = 14;  // "*shape_vertex_"
    static_assert(kKnot.substr(0, kHead) == kInterp.substr(0, kHead) && kKnot.size() >= 16);
    constexpr KeywordPiece low = PieceOf(kKnot, 0);
    constexpr KeywordPiece high = PieceOf(kKnot, 8);
    const __m128i case_bits = _mm_set_epi64x(static_cast<long long>(high.case_bits),
                                             static_cast<long long>(low.case_bits));
    const __m128i bytes =
        _mm_set_epi64x(static_cast<long long>(high.bytes), static_cast<long long>(low.bytes));
    const char* const p = word.data();
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned same = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(text, case_bits), bytes)));
    constexpr unsigned kHeadBits = (1u << kHead) - 1;
    const KeywordPiece& end = kEnds[(word.size() - kKnot.size()) / 2];
    return (((same & kHeadBits) ^ kHeadBits) | Difference(p + word.size() - 8, end)) == 0;
}
#endif

inline bool IsKeywordOfItsSize(std::string_view word) {
#if defined(ASE2HEAT_X86_64)
    return IsKeywordOfItsSizeBySse2(word);
#else
    return IsKeywordOfItsSizeByPieces(word);
#endif
}

// Whether word is "*shape_vertex_knot" or "*shape_vertex_interp", ASCII case
// ignored.
inline bool IsShapeVertexKeyword(std::string_view word) {
    return HasKeywordSize(word) && IsKeywordOfItsSize(word);
}

// A vertex line's x and y, "null_result" for those it lacks.
struct Coordinates {
    std::string_view x = kNullResult;
    std::string_view y = kNullResult;
};

// For any line, walked word by word: whether it is a shape-vertex line and,
// if so, its x and y, viewed in line.
inline bool FindVertexCoordinatesByWords(std::string_view line, Coordinates& xy) {
    const std::optional<std::string_view> keyword = FindWord(line, 1);
    if (!keyword || !IsShapeVertexKeyword(*keyword)) {
        return false;
    }
    // After the keyword come the vertex number (unused), x, y and z (unused).
    const std::string_view rest = line.substr(keyword->data() + keyword->size() - line.data());
    const std::optional<std::string_view> x = FindWord(rest, 2);
    if (x) {
        xy.x = *x;
        const std::string_view after_x =
            rest.substr(static_cast<std::size_t>(x->end() - rest.begin()));
        xy.y = FindWord(after_x, 1).value_or(kNullResult);
    }
    return true;
}

// The words of a short line, taken front to back, found from the separator
// bits of its bytes without a branch per byte: edges_ has a bit where each
// word starts and one just past where it ends. Above the line's bits, pairs
// of bits stand for words past the last, so that taking a word always finds
// two bits and needs no test for none.
class ShortLineWords {
  public:
    ShortLineWords(std::string_view line, std::uint64_t separators) {
        assert(line.size() <= AseLineReader::kSeparatorBitsPerLine);
        // The line is no longer than its separator bits: the shift is below 64.
        const std::uint64_t in_line = (std::uint64_t{1} << line.size()) - 1;
        const std::uint64_t in_word = ~separators & in_line;
        edges_ = (in_word ^ in_word << 1) | kPastLastWord;
    }

    // Whether a word of the line is left.
    bool HasWord() const { return LowestSetBit(edges_) <= AseLineReader::kSeparatorBitsPerLine; }

    // The next word, viewed in the line at p. Past the last word it is the
    // one-byte view at p + 58 that a marked pair gives: callers look at its
    // size only (it is no keyword), never at its byte.
    std::string_view Take(const char* p) {
        const std::uint32_t first = LowestSetBit(edges_);
        edges_ = ClearLowestBit(edges_);
        const std::uint32_t end = LowestSetBit(edges_);
        edges_ = ClearLowestBit(edges_);
        return {p + first, end - first};
    }

    void Skip() { edges_ = ClearLowestBit(ClearLowestBit(edges_)); }

  private:
    // Bits 58 to 63: three words past the last; a line's edges reach bit
    // kSeparatorBitsPerLine at most.
    static_assert(AseLineReader::kSeparatorBitsPerLine + 1 + 6 == 64,
                  "a short line's edges and three pairs past its last word fill the mask");
    static constexpr std::uint64_t kPastLastWord = ~std::uint64_t{0}
                                                   << (AseLineReader::kSeparatorBitsPerLine + 1);

    std::uint64_t edges_;
};

// For a short line whose first word, keyword, has been taken from words and
// is as long as one of the keywords: whether it is a shape-vertex line and,
// if so, its x and y, viewed in line.
[[gnu::always_inline]] inline bool FindShortVertexCoordinates(const char* p, ShortLineWords words,
                                                              std::string_view keyword,
                                                              Coordinates& xy) {
    if (!IsKeywordOfItsSize(keyword)) {
        return false;
    }
    // Skip the vertex number; x and y follow. Nearly every vertex line has
    // both: marked so that the taking of them is laid out in line, with no
    // jump away and back.
    words.Skip();
    if (words.HasWord()) [[likely]] {
        xy.x = words.Take(p);
        if (words.HasWord()) [[likely]] {
            xy.y = words.Take(p);
        }
    }
    return true;
}

// Most long lines are turned away by their first eight bytes after any
// separators, which every keyword starts with ("*shape_v", any case).
inline bool MayBeVertexLine(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && IsWordSeparator(line[start])) {
        ++start;
    }
    return line.size() - start >= kKnot.size() && Difference(line.data() + start, kShapeV) == 0;
}

// Copies in whole sixteen-byte pieces, which the compiler turns into single
// loads and stores; both sides must have room for the last piece
// (padding.hpp). Nearly every coordinate takes one piece.
inline char* CopyInPieces(char* to, std::string_view from) {
    constexpr std::size_t piece = padding::kCopyPiece;
    std::memcpy(to, from.data(), piece);
    for (std::size_t i = piece; i < from.size(); i += piece) {
        std::memcpy(to + i, from.data() + i, piece);
    }
    return to + from.size();
}

// Room for the output line of a short line: its coordinates have room
// after them (the reader leaves it, and "null_result" has it), so they are
// copied in sixteen-byte pieces, which may write up to 16 bytes past each.
constexpr std::size_t kShortCoordinateRoom =
    AseLineReader::kSeparatorBitsPerLine + padding::kCopyPiece;
constexpr std::size_t kShortOutputRoom = 5 + kShortCoordinateRoom + 1 + kShortCoordinateRoom + 3;
// A short line's coordinate ends within the line, and its last piece reaches
// at most one piece further: inside the room the reader leaves.
static_assert(padding::kReadableFromLineStart >= kShortCoordinateRoom);

// "vert(x,y,0)" for the coordinates of a short line, built at to, which has
// kShortOutputRoom bytes; returns the end of what it built, after which it
// leaves the CR LF of a line end. Its first and last bytes go in one
// eight-byte store each, whose bytes past them the next store overwrites
// or the room after y holds.
[[gnu::always_inline]] inline char* BuildShortOutputLine(char* to, const Coordinates& xy) {
    std::memcpy(to, "vert(\0\0", 8);
    char* p = CopyInPieces(to + 5, xy.x);
    *p++ = ',';
    p = CopyInPieces(p, xy.y);
    std::memcpy(p, ",0)\r\n\0\0", 8);
    return p + 3;
}
// y ends within the line, and the room after it (kShortCoordinateRoom from
// its start) holds the last store's five bytes past ",0)".
static_assert(kShortCoordinateRoom >= AseLineReader::kSeparatorBitsPerLine + 8);

// Where output lines go: into an output buffer, where a short line's output
// line is built right in place, or to a function, built in room of our own
// first. A conversion knows which from the start, so the loop over lines is
// made once for each and asks nothing per line.
//
// The buffer's free room is held here, in the loop's registers: bytes
// stored through a char pointer may alias any object in memory, so a
// position kept in the buffer would be loaded again after every line.
class BufferOutput {
  public:
    explicit BufferOutput(OutputBuffer& buffer) : buffer_(buffer) { Take(buffer.FreeRoom()); }
    BufferOutput(const BufferOutput&) = delete;
    BufferOutput& operator=(const BufferOutput&) = delete;
    // The lines built so far stay with the buffer on every way out.
    ~BufferOutput() { buffer_.Filled(next_); }

    char* ShortLineRoom() {
        if (next_ > last_short_line_) {
            Take(buffer_.Drain(next_));
        }
        return next_;
    }
    // The CR LF after end is BuildShortOutputLine's.
    void ShortLineBuilt(char* end) { next_ = end + 2; }
    // A long line's output goes out in its pieces, never built whole: its
    // coordinates may be as long as the input allows.
    void LongLine(const Coordinates& xy) {
        buffer_.Filled(next_);
        for (const std::string_view piece : {std::string_view("vert("), xy.x, std::string_view(","),
                                             xy.y, std::string_view(",0)\r\n")}) {
            buffer_.Write(piece);
        }
        Take(buffer_.FreeRoom());
    }

  private:
    static constexpr std::size_t kShortLineWithEnd = kShortOutputRoom + 2;
    static_assert(OutputBuffer::kLeastRoomAfterDrain >= kShortLineWithEnd);

    // The buffer holds at least kLeastRoomAfterDrain bytes below its limit,
    // so the point past which a short line may not fit is inside it.
    void Take(OutputBuffer::Room room) {
        next_ = room.next;
        last_short_line_ = room.limit - kShortLineWithEnd;
    }

    OutputBuffer& buffer_;
    char* next_;
    // The room for a short line's output line and its CR LF is there from
    // next_ up to here.
    char* last_short_line_;
};

class FunctionOutput {
  public:
    explicit FunctionOutput(OutputLineSink sink) : sink_(sink) {}
    char* ShortLineRoom() { return room_; }
    void ShortLineBuilt(const char* end) { sink_({room_, static_cast<std::size_t>(end - room_)}); }
    void LongLine(const Coordinates& xy) {
        long_room_.assign("vert(").append(xy.x).append(",").append(xy.y).append(",0)");
        sink_(long_room_);
    }

  private:
    OutputLineSink sink_;
    char room_[kShortOutputRoom];
    std::string long_room_;
};

// Kept out of line: rare, and the loop over lines has more use for the
// registers it would take there.
[[gnu::noinline]] inline bool FindLongVertexCoordinates(std::string_view line, Coordinates& xy) {
    return MayBeVertexLine(line) && FindVertexCoordinatesByWords(line, xy);
}

// The one conversion of a line, for the lines the reader gives and for a
// single line alike: the memory from the start of line is readable for at
// least AseLineReader::kReadableFromLineStart bytes, and separators are its
// separator bits, as the reader gives them. A shape-vertex line's output
// line goes to output. Compiled into the loop that calls it, whose
// registers then hold the output's room (see BufferOutput); ConvertLine
// below is the same as a call.
template <typename Output>
[[gnu::always_inline]] inline bool ConvertLineInPlace(std::string_view line,
                                                      std::uint64_t separators, Output& output) {
    // A short line, no longer than its separator bits cover, has its words
    // found from those bits alone; nearly every ASE line is one.
    if (line.size() > AseLineReader::kSeparatorBitsPerLine) {
        Coordinates xy;
        if (!FindLongVertexCoordinates(line, xy)) {
            return false;
        }
        output.LongLine(xy);
        return true;
    }
    // The first word's length alone turns most lines away, here, before
    // anything else is looked at.
    ShortLineWords words(line, separators);
    const std::string_view keyword = words.Take(line.data());
    if (!HasKeywordSize(keyword)) {
        return false;
    }
    Coordinates xy;
    if (!FindShortVertexCoordinates(line.data(), words, keyword, xy)) {
        return false;
    }
    output.ShortLineBuilt(BuildShortOutputLine(output.ShortLineRoom(), xy));
    return true;
}

template <typename Output>
bool ConvertLine(std::string_view line, std::uint64_t separators, Output& output) {
    return ConvertLineInPlace(line, separators, output);
}

// The loop of ConvertLines, compiled into each of its versions below.
template <typename Output>
[[gnu::always_inline]] inline std::uint64_t ConvertEachLine(AseLineReader& reader, Output& output) {
    std::uint64_t count = 0;
    reader.ForEachLine([&](std::string_view line, std::uint64_t separators) {
        count += ConvertLineInPlace(line, separators, output);
    });
    return count;
}

template <typename Output>
std::uint64_t ConvertLinesOnAnyProcessor(AseLineReader& reader, Output& output) {
    return ConvertEachLine(reader, output);
}

#if defined(ASE2HEAT_X86_64)
// The same loop with the bit instructions (BMI1, BMI2): finding and clearing
// a line's lowest bit and shifting its bits take one instruction each
// rather than two or three, which made the one-core conversion of the
// 100 % file 8 % faster. The same bytes out: only the instructions differ.
template <typename Output>
ASE2HEAT_TARGET("bmi,bmi2")
std::uint64_t ConvertLinesWithBitInstructions(AseLineReader& reader, Output& output) {
    return ConvertEachLine(reader, output);
}
#endif

// Converts every line reader gives into output, and says how many were
// vertex lines: the loop of the whole conversion, over a source read in
// turn and over each piece of one split (split_conversion.cpp). Each line
// is converted in the loop itself, not by a call: the call per line, with
// the output's room in memory across it, cost the one-core conversion of
// 1 GiB 4 to 7 %.
template <typename Output>
std::uint64_t ConvertLines(AseLineReader& reader, Output& output) {
#if defined(ASE2HEAT_X86_64)
    if (BitInstructionsActive()) {
        return ConvertLinesWithBitInstructions(reader, output);
    }
#endif
    return ConvertLinesOnAnyProcessor(reader, output);
}

// The same, into sink.
inline std::uint64_t ConvertLinesTo(AseLineReader& reader, OutputLineSink sink) {
    if (OutputBuffer* const buffer = sink.buffer()) {
        BufferOutput output(*buffer);
        return ConvertLines(reader, output);
    }
    FunctionOutput output(sink);
    return ConvertLines(reader, output);
}

}  // namespace ase2heat::line_conversion
