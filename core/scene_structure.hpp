#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <bit>

#include "ase_line_reader.hpp"
#include "block_classifier.hpp"
#include "byte_stack.hpp"
#include "extract_word.hpp"
#include "keyword_piece.hpp"

namespace ase2heat {

// The structure of an export: its shape objects, the groups they sit in and
// their names, followed line by line from the lines the conversion reads
// (the same line ends, Ctrl-Z, separators and ASCII case folding):
//  - a line whose last word is "{" opens a block: a shape object when its
//    first word is *SHAPEOBJECT, a group when it is *GROUP, a spline when
//    it is *SHAPE_LINE inside a shape object, any other block otherwise;
//  - a line whose first word is "}" closes the innermost open block, and
//    closes nothing when none is open; a line that does both ("} {")
//    closes first;
//  - a shape's name comes from the first *NODE_NAME line whose innermost
//    open shape object it is: the bytes between the line's first and last
//    double quote (none with fewer than two quotes); a group's name comes
//    from its own *GROUP line the same way; a shape with no *NODE_NAME line
//    has the empty name;
//  - a vertex line belongs to the innermost open shape object, if any;
//  - *SHAPE_CLOSED, as the first word of a line whose innermost open block
//    is a spline, closes the innermost shape's latest spline;
//  - the end of the input closes what is still open.
// A vertex line may come before its shape's *NODE_NAME line (3ds Max
// writes the name first), and a shape with none is known to have the empty
// name only as it closes: choosing by name (ConvertChosenShapes) holds such
// lines until the shape is known to be chosen or not.

// Word 1 of a line, as far as the structure is concerned.
enum class StructureWord : std::uint8_t {
    kOther,
    kShapeObject,  // *SHAPEOBJECT
    kGroup,        // *GROUP
    kNodeName,     // *NODE_NAME
    kShapeLine,    // *SHAPE_LINE
    kShapeClosed,  // *SHAPE_CLOSED
    kShapeVertex,  // *SHAPE_VERTEX_KNOT, *SHAPE_VERTEX_INTERP
    kCloseBlock,   // }
    // Not found from a line's bits (StructureFromBits): look at the line.
    kUndecided,
};

// The structure word that word is, ASCII case ignored.
StructureWord StructureWordOf(std::string_view word);

namespace structure_keywords {
inline constexpr ShortKeyword kShapePrefix = ShortKeywordOf("*shape");
inline constexpr ShortKeyword kGroup = ShortKeywordOf("*group");
inline constexpr ShortKeyword kNodeName = ShortKeywordOf("*node_name");
inline constexpr ShortKeyword kShapeLine = ShortKeywordOf("*shape_line");
inline constexpr ShortKeyword kShapeObject = ShortKeywordOf("*shapeobject");
inline constexpr ShortKeyword kShapeClosed = ShortKeywordOf("*shape_closed");
inline constexpr ShortKeyword kKnot = ShortKeywordOf("*shape_vertex_knot");
inline constexpr ShortKeyword kInterp = ShortKeywordOf("*shape_vertex_interp");
}  // namespace structure_keywords

// The same for size bytes at word, readable for at least eight. Most first
// words are none of the keywords, and most that are as long as one (the
// mesh's "*MESH_VERTEX", "*MESH_FACE", ...) differ from all in their first
// six bytes, "*shape" for all but two: those are looked at before the size
// picks the keyword.
inline StructureWord ShortStructureWord(const char* word, std::size_t size) {
    namespace k = structure_keywords;
    const auto is = [word](const ShortKeyword& keyword, StructureWord what) {
        return IsShortKeyword(word, keyword) ? what : StructureWord::kOther;
    };
    if ((Difference(word, k::kShapePrefix.head) & k::kShapePrefix.head_mask) == 0) {
        switch (size) {
            case k::kShapeLine.size:
                return is(k::kShapeLine, StructureWord::kShapeLine);
            case k::kShapeObject.size:
                return is(k::kShapeObject, StructureWord::kShapeObject);
            case k::kShapeClosed.size:
                return is(k::kShapeClosed, StructureWord::kShapeClosed);
            case k::kKnot.size:
                return is(k::kKnot, StructureWord::kShapeVertex);
            case k::kInterp.size:
                return is(k::kInterp, StructureWord::kShapeVertex);
            default:
                return StructureWord::kOther;
        }
    }
    if (size == 1) {
        return *word == '}' ? StructureWord::kCloseBlock : StructureWord::kOther;
    }
    if (size == k::kGroup.size) {
        return is(k::kGroup, StructureWord::kGroup);
    }
    if (size == k::kNodeName.size) {
        return is(k::kNodeName, StructureWord::kNodeName);
    }
    return StructureWord::kOther;
}

// What a line means to the structure.
struct LineStructure {
    StructureWord first = StructureWord::kOther;
    bool opens_block = false;  // its last word is "{"
};

// For a whole line, readable from its start for
// AseLineReader::kReadableFromLineStart bytes, with its separator bits as
// the reader gives them.
LineStructure StructureOfLine(std::string_view line, std::uint64_t separators);

// The same, for a line whose word 1 ends within the bytes its separator
// bits cover and, when it is longer than those, whose last byte is neither
// a separator nor "{"; kUndecided otherwise. As the reader hands nearly
// every line on, from its bits alone: the size of word 1 turns most lines
// away, and the last byte nearly every line that opens no block. (Not an
// optional: kept in registers, where an optional went through memory on
// every line.)
inline LineStructure StructureFromBits(std::string_view line, std::uint64_t separators) {
    constexpr std::size_t kCovered = AseLineReader::kSeparatorBitsPerLine;
    // A word found here ends within the covered bytes, and its pieces are
    // read from the word's bytes, or eight bytes from its start.
    static_assert(kCovered + 8 <= AseLineReader::kReadableFromLineStart,
                  "a keyword's pieces are read within the room after a line's start");
    const bool short_line = line.size() <= kCovered;
    // in_word has a bit for each byte of a word; the top bits stay clear,
    // so the run of word bytes from the first ends below bit 63.
    const std::uint64_t in_line =
        line.empty() ? 0 : ~std::uint64_t{0} >> (64 - (short_line ? line.size() : kCovered));
    const std::uint64_t in_word = ~separators & in_line;
    const char last = line.empty() ? ' ' : line.back();
    const bool may_open = last == '{' || IsWordSeparator(last);
    if (in_word == 0) {
        return {short_line ? StructureWord::kOther : StructureWord::kUndecided, false};
    }
    const std::uint32_t first = LowestSetBit(in_word);
    const std::uint32_t first_size = LowestSetBit(~(in_word >> first));
    if (!short_line && (first + first_size >= kCovered || may_open)) {
        return {StructureWord::kUndecided, false};
    }
    bool opens_block = false;
    if (may_open) {
        const auto end = static_cast<std::uint32_t>(63 - std::countl_zero(in_word));
        opens_block = line[end] == '{' && (end == 0 || (in_word >> (end - 1) & 1) == 0);
    }
    return {ShortStructureWord(line.data() + first, first_size), opens_block};
}

// The bytes between the first and the last double quote of line; empty
// when it has fewer than two.
std::string_view QuotedName(std::string_view line);

// A shape object as read so far.
struct ShapeFacts {
    // Its place among the export's shape objects, from 0, in the order they
    // open.
    std::uint64_t place = 0;
    // The first bytes of its name, as many as SceneStructure keeps in
    // memory, and the name's whole size. Read once it is named (ShapeNamed)
    // and as it closes (ShapeClosed); between those, while a shape inside
    // it is open, it may be empty.
    std::string name;
    std::uint64_t name_size = 0;
    bool named = false;
    std::uint64_t splines = 0;
    std::uint64_t vertices = 0;
    // As it closes (ShapeClosed): bit i of word i / 64 is set where spline
    // i is closed.
    std::span<const std::uint64_t> closed;
    // Once it is named (ShapeNamed, ShapeClosed): its name as far as
    // SceneStructure keeps it in its stack.
    StackedText stacked_name;
    // Set by the caller: the shape's vertex lines are wanted; and whether
    // that is known for good (a shape chosen by its name is known only once
    // its name is).
    bool chosen = false;
    bool decided = false;
    // The caller's own, kept with the shape while it is open.
    std::uint64_t tag = 0;

    bool IsClosed(std::uint64_t spline) const {
        return spline / 64 < closed.size() && (closed[spline / 64] >> spline % 64 & 1) != 0;
    }
};

// The groups open at a point, outermost first: runs of equal groups, each
// inside the one before, as a name and how many of them there are.
class OpenGroups {
  public:
    struct Run {
        std::uint64_t name_at;
        std::uint64_t name_size;
        std::uint64_t count;
    };
    OpenGroups(const std::vector<Run>& runs, std::uint64_t count, const ByteStack& names)
        : runs_(runs), count_(count), names_(names) {}

    // How many groups are open.
    std::uint64_t Count() const { return count_; }

    // Calls visit(name, count) for each run, outermost first, until visit
    // returns false: a caller that needs only the first groups does not
    // walk a million more.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (const Run& run : runs_) {
            if (!visit(StackedText{&names_, run.name_at, run.name_size}, run.count)) {
                return;
            }
        }
    }

    // Calls visit(name, count) as ForEach does, but only for the groups
    // inside the outer outermost ones; it walks only the runs it visits,
    // so a caller told of the groups opened since it last looked does not
    // walk those it knows.
    template <typename Visit>
    void ForEachInside(std::uint64_t outer, Visit&& visit) const {
        std::size_t i = runs_.size();
        std::uint64_t before = count_;  // the groups in the runs before i
        while (i > 0 && before > outer) {
            before -= runs_[--i].count;
        }
        for (; i < runs_.size(); ++i) {
            const Run& run = runs_[i];
            const std::uint64_t skipped = before < outer ? outer - before : 0;
            before += run.count;
            if (!visit(StackedText{&names_, run.name_at, run.name_size}, run.count - skipped)) {
                return;
            }
        }
    }

  private:
    const std::vector<Run>& runs_;
    std::uint64_t count_;
    const ByteStack& names_;
};

// What a caller of SceneStructure learns as it follows the lines.
class SceneEvents {
  public:
    // A group opens: whether it is to be marked (a shape opened inside a
    // marked group knows it, SceneStructure::InMarkedGroup).
    // name is the first bytes of the group's name, as many as
    // SceneStructure keeps, of name_size in all.
    // With NamesKept::group_names, whole is the whole name in the stack
    // (empty otherwise).
    virtual bool GroupOpened(std::string_view name, std::uint64_t name_size,
                             const StackedText& whole) = 0;
    virtual void ShapeOpened(ShapeFacts& shape, bool in_marked_group) = 0;
    // Its first *NODE_NAME line has been read whole.
    virtual void ShapeNamed(ShapeFacts& shape) = 0;
    // It closes, inside the groups open now (outermost first).
    virtual void ShapeClosed(ShapeFacts& shape, const OpenGroups& groups) = 0;

  protected:
    ~SceneEvents() = default;
};

// Follows the structure of one input, line by line, and tells events what
// happens. What is open at once (the open shapes' facts and kept names, the
// open groups' names) is kept in one ByteStack, whose memory is bounded
// when it has a spill; runs of equal blocks are counted rather than
// stacked. Only the innermost open shape's facts, the open blocks' kinds
// (a byte for each run) and the open groups' places in the stack are in
// memory beside it, and the closed bits of the innermost shape and of the
// open shapes of more than 1,024 splines; never anything that grows with
// the number of lines, shapes or blocks read.
class SceneStructure {
  public:
    // What is kept of names: the first shape_name_bytes bytes of a shape's
    // name in memory (ShapeFacts::name), and in the stack its first
    // stacked_shape_name_bytes (at least as many); the open groups' names,
    // whole, or only their first shape_name_bytes to tell GroupOpened
    // (equal groups are then counted by their marks alone).
    struct NamesKept {
        std::size_t shape_name_bytes;
        bool group_names;
        std::size_t stacked_shape_name_bytes = 0;
    };
    SceneStructure(SceneEvents& events, NamesKept kept, StackRoom room = {});
    SceneStructure(const SceneStructure&) = delete;
    SceneStructure& operator=(const SceneStructure&) = delete;

    // The reader condenses long lines through this, so that what the
    // structure needs of them (their first and last words, a name) is
    // gathered as they are read, and only what the conversion needs of them
    // is kept.
    AseLineReader::CondenseLine Condenser() { return {&CondenseLongLine, this}; }

    // Follows the next line the reader gives; returns the part of it to
    // convert (all of it, unless the conversion settled on its first bytes
    // while it was condensed).
    std::string_view Follow(std::string_view line, std::uint64_t separators) {
        if (long_line_.active) [[unlikely]] {
            return FollowLongLine(line);
        }
        const LineStructure structure = StructureFromBits(line, separators);
        if (structure.first != StructureWord::kOther || structure.opens_block) [[unlikely]] {
            ApplyWholeLine(structure.first == StructureWord::kUndecided
                               ? StructureOfLine(line, separators)
                               : structure,
                           line);
        }
        return line;
    }

    // Closes whatever is still open, at the end of the input.
    void Finish();

    // Whether the innermost open shape object is one the caller chose.
    bool InChosenShape() const { return in_chosen_shape_; }
    // The innermost open shape object, if any.
    ShapeFacts* Innermost() { return InnermostShape(); }
    // Whether a group the caller marked is open.
    bool InMarkedGroup() const { return marked_groups_ > 0; }
    // The groups open now, outermost first (their names only when kept,
    // NamesKept::group_names).
    OpenGroups Groups() const { return OpenGroups(open_groups_, group_count_, stack_); }
    // How many of the groups open now, outermost first, have stayed open
    // since the last call (the rest opened since); the next call counts
    // from now.
    std::uint64_t TakeGroupsKept() {
        const std::uint64_t kept = groups_low_;
        groups_low_ = group_count_;
        return kept;
    }

  private:
    // kSpline last: a run's byte holds the kind in kKindBits (see runs_).
    enum class BlockKind : std::uint8_t { kOther, kGroup, kShape, kSpline };
    // What the blocks of a run of equal blocks, each inside the one before,
    // are (a shape object is a run of its own). The open groups are
    // open_groups_, and the open shapes shape_ and the records in stack_,
    // in the same order.
    struct Block {
        BlockKind kind;
        bool marked;
        bool operator==(const Block&) const = default;
    };

    // What the condenser has gathered of a long line: its words as far as
    // the structure needs them, and its name so far.
    struct LongLine {
        bool active = false;
        // The bytes at the front of the line that are the condenser's own
        // (what it returned last), before the bytes read since.
        std::size_t own = 0;
        // The size the conversion settled on, or kNotSettled.
        std::size_t settled = kNotSettled;
        // Word 1 so far: before it, in it, or past it.
        enum class Stage : std::uint8_t { kBefore, kIn, kPast } stage = Stage::kBefore;
        std::string first_word;
        bool first_word_too_long = false;
        StructureWord first = StructureWord::kOther;
        bool in_word = false;
        bool last_word_is_brace = false;
        // Of a name line: past its first quote.
        bool quoted = false;
    };
    static constexpr std::size_t kNotSettled = SIZE_MAX;

    // An open shape: its facts, and where its parts are in the stack.
    struct OpenShape {
        ShapeFacts facts;
        // The stack's size as it opened, after the record of the shape
        // around it; and where its name starts in the stack.
        std::uint64_t start = 0;
        std::uint64_t name_at = 0;
        // floor_ before its name was stacked.
        std::uint64_t floor_before = 0;
        // Its first word in closed_words_.
        std::uint64_t closed_at = 0;
        // Whether facts.name holds its kept bytes (not so once a shape
        // inside it has opened).
        bool name_in_memory = false;
    };
    // An open shape around the innermost, as the stack keeps it while a
    // shape inside it is open: its closed bits, when they are at most
    // kClosedWordsMoved words (else they stay in closed_words_), then its
    // facts and stack offsets as words; its name is where it is already (name_at).
    // Pushed as a shape opens inside it and popped as that one closes, so
    // the record of the shape around the innermost is always the stack's
    // top once the innermost has closed.
    static constexpr std::size_t kRecordWords = 11;
    static constexpr std::size_t kClosedWordsMoved = 16;
    static constexpr std::uint64_t kClosedWordsStayed = UINT64_MAX;
    void PushRecord(const OpenShape& shape);
    OpenShape PopRecord();

    static AseLineReader::Condensed CondenseLongLine(void* self, char* prefix, std::size_t size);
    void ScanLongLine(std::string_view bytes);
    std::string_view FollowLongLine(std::string_view line);

    // Where the quoted bytes of the line being read go.
    enum class Naming : std::uint8_t { kNone, kShape, kGroup };

    // A line's structure, applied: the name of a name line taken and
    // told (EndName), then what its words do to the open blocks
    // (TrackBlocks). A whole line's name is taken from the line here; a
    // long line's was begun and given its pieces as the line was read
    // (ScanLongLine), and is only ended.
    void ApplyWholeLine(LineStructure line, std::string_view whole_line);
    void ApplyLongLine(LineStructure line);
    // Closes, opens or counts in the open blocks as the line's first word
    // and its last "{" say.
    void TrackBlocks(LineStructure line);
    void BeginName(StructureWord first);
    void NamePiece(std::string_view piece);
    void EndName();
    void Open(BlockKind kind);
    void OpenShapeObject();
    void OpenGroup();
    void CloseShapeObject();
    void CloseGroups(std::uint64_t count);
    // Closes the innermost count blocks, of the top run (at most
    // TopCount()), at once: a run of groups closes that many groups, and a
    // shape object, always a run of its own, tells of its closing.
    void CloseTopBlocks(std::uint64_t count);
    // The open blocks' runs: a byte each, the Block in its low bits (the
    // kind in kKindBits, then the marked bit) and the counted bit above
    // them, and the counts of those of more than one block in run_counts_.
    static constexpr std::uint8_t kKindBits = 3;
    static constexpr std::uint8_t kMarkedBit = 4;
    static constexpr std::uint8_t kCountedBit = 8;
    static_assert(static_cast<std::uint8_t>(BlockKind::kSpline) <= kKindBits,
                  "every BlockKind fits in the kind's bits");
    static_assert((kKindBits & (kMarkedBit | kCountedBit)) == 0 && kMarkedBit != kCountedBit,
                  "the kind and the two flags have bits of their own");
    Block TopBlock() const {
        return {static_cast<BlockKind>(runs_.back() & kKindBits), (runs_.back() & kMarkedBit) != 0};
    }
    std::uint64_t TopCount() const {
        return (runs_.back() & kCountedBit) != 0 ? run_counts_.back() : 1;
    }
    void GrowTop();
    // Takes count blocks (at most TopCount()) off the top run.
    void ShrinkTop(std::uint64_t count);
    ShapeFacts* InnermostShape() { return open_shapes_ == 0 ? nullptr : &shape_.facts; }
    void UpdateChosen() { in_chosen_shape_ = open_shapes_ > 0 && shape_.facts.chosen; }

    SceneEvents& events_;
    NamesKept kept_;
    // Runs of blocks of two kinds in turn take a byte a block; runs of
    // equal blocks, each inside the last, a byte and a count.
    std::vector<std::uint8_t> runs_;
    std::vector<std::uint64_t> run_counts_;
    // In the order they opened: the open groups' names, the records of the
    // open shapes around the innermost, and the open shapes' names. A
    // shape's name comes once it is open, maybe after groups inside it
    // opened: it stays above their names, which are taken away only with
    // it. floor_ is the end of the last such name, below which nothing is
    // taken away before its shape closes.
    ByteStack stack_;
    std::uint64_t floor_ = 0;
    std::vector<OpenGroups::Run> open_groups_;
    // How many groups are open, and the fewest open since TakeGroupsKept.
    std::uint64_t group_count_ = 0;
    std::uint64_t groups_low_ = 0;
    // The innermost open shape, and how many are open.
    OpenShape shape_;
    std::uint64_t open_shapes_ = 0;
    // The closed bits of the open shapes (but those moved to their records),
    // each shape's from its closed_at: only the innermost shape's grow. A
    // word here stands for at least 64 splines of a shape of more than
    // 1,024.
    std::vector<std::uint64_t> closed_words_;
    std::uint64_t next_place_ = 0;
    std::uint64_t marked_groups_ = 0;
    bool in_chosen_shape_ = false;
    // The name line being read: the bytes after its first quote so far, and
    // those up to its last quote so far, which are the name's. Each byte
    // after the first quote is handed on as it is read (NamePiece), and
    // the name cut to its size at the end of the line.
    Naming naming_ = Naming::kNone;
    std::uint64_t name_read_ = 0;
    std::uint64_t name_size_ = 0;
    // The kept bytes of the name on a *GROUP line, and where the whole
    // name goes in the stack (when group names are kept).
    std::string group_name_;
    std::uint64_t group_name_at_ = 0;
    LongLine long_line_;
};

}  // namespace ase2heat
