#include "scene_structure.hpp"

#include <algorithm>
#include <bit>
#include <cassert>

#include "block_classifier.hpp"
#include "convert_ase.hpp"
#include "extract_word.hpp"
#include "line_conversion.hpp"

namespace ase2heat {

namespace {

bool IsBrace(std::string_view word) {
    return word.size() == 1 && word[0] == '{';
}

// The last word of a line too long for its separator bits.
std::string_view LastWord(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && IsWordSeparator(line[end - 1])) {
        --end;
    }
    std::size_t start = end;
    while (start > 0 && !IsWordSeparator(line[start - 1])) {
        --start;
    }
    return line.substr(start, end - start);
}

}  // namespace

StructureWord StructureWordOf(std::string_view word) {
    if (word.size() > 24) {
        return StructureWord::kOther;
    }
    // Room for the eight-byte pieces.
    char padded[32] = {};
    word.copy(padded, word.size());
    return ShortStructureWord(padded, word.size());
}

LineStructure StructureOfLine(std::string_view line, std::uint64_t separators) {
    if (const LineStructure from_bits = StructureFromBits(line, separators);
        from_bits.first != StructureWord::kUndecided) {
        return from_bits;
    }
    const std::optional<std::string_view> first = FindWord(line, 1);
    if (!first) {
        return {};
    }
    return {StructureWordOf(*first), IsBrace(LastWord(line))};
}

std::string_view QuotedName(std::string_view line) {
    const std::size_t first = line.find('"');
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = line.rfind('"');
    return line.substr(first + 1, last - first - (last > first ? 1 : 0));
}

SceneStructure::SceneStructure(SceneEvents& events, NamesKept kept, StackRoom room)
    : events_(events), kept_(kept), stack_(room) {
    kept_.stacked_shape_name_bytes =
        std::max(kept_.stacked_shape_name_bytes, kept_.shape_name_bytes);
}

// The reader offers a long line's bytes so far each time they outgrow half
// its buffer: what this returned last time, then the bytes read since. The
// structure takes what it needs from the new bytes; the conversion keeps
// what it needs as ever, and once it has settled nothing more is kept, but
// the line is still read to its end (its last word may open a block).
AseLineReader::Condensed SceneStructure::CondenseLongLine(void* self, char* prefix,
                                                          std::size_t size) {
    SceneStructure& scene = *static_cast<SceneStructure*>(self);
    LongLine& line = scene.long_line_;
    if (!line.active) {
        line = LongLine{};
        line.active = true;
    }
    scene.ScanLongLine({prefix + line.own, size - line.own});
    if (line.settled == kNotSettled) {
        const AseLineReader::Condensed kept = CondenseForConversion(prefix, size);
        line.own = kept.size;
        if (kept.settled) {
            line.settled = kept.size;
        }
    }
    // At least one byte stays, so that the reader hands the line on even
    // where it ends at a Ctrl-Z, which ends no line of no bytes: its end
    // is where what was gathered of it is used. The byte is the line's
    // first, scanned already, and a separator where the conversion kept
    // nothing of a line it may still take.
    line.own = std::max<std::size_t>(line.own, 1);
    return {line.own, false};
}

void SceneStructure::ScanLongLine(std::string_view bytes) {
    LongLine& line = long_line_;
    // The start of the name's bytes not yet handed on, once quoted: a
    // quote after the first goes with the bytes after it, which are the
    // name's only if another quote follows.
    std::size_t unnamed = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool separator = IsWordSeparator(c);
        if (line.stage == LongLine::Stage::kBefore && !separator) {
            line.stage = LongLine::Stage::kIn;
        }
        if (line.stage == LongLine::Stage::kIn) {
            if (separator) {
                line.stage = LongLine::Stage::kPast;
                line.first = line.first_word_too_long ? StructureWord::kOther
                                                      : StructureWordOf(line.first_word);
                BeginName(line.first);
            } else if (line.first_word.size() < 32) {
                line.first_word += c;
            } else {
                line.first_word_too_long = true;
            }
        }
        if (separator) {
            line.in_word = false;
        } else {
            line.last_word_is_brace = !line.in_word && c == '{';
            line.in_word = true;
        }
        if (c == '"' && naming_ != Naming::kNone) {
            if (line.quoted) {
                NamePiece(bytes.substr(unnamed, i - unnamed));
                name_size_ = name_read_;
                unnamed = i;
            } else {
                line.quoted = true;
                unnamed = i + 1;
            }
        }
    }
    if (line.quoted && naming_ != Naming::kNone && unnamed < bytes.size()) {
        NamePiece(bytes.substr(unnamed));
    }
}

std::string_view SceneStructure::FollowLongLine(std::string_view line) {
    LongLine& long_line = long_line_;
    ScanLongLine(line.substr(long_line.own));
    if (long_line.stage == LongLine::Stage::kIn) {
        long_line.first = long_line.first_word_too_long ? StructureWord::kOther
                                                        : StructureWordOf(long_line.first_word);
        BeginName(long_line.first);
    }
    ApplyLongLine({long_line.first, long_line.last_word_is_brace});
    long_line.active = false;
    return long_line.settled == kNotSettled ? line : line.substr(0, long_line.settled);
}

void SceneStructure::BeginName(StructureWord first) {
    naming_ = Naming::kNone;
    if (first == StructureWord::kNodeName) {
        if (open_shapes_ > 0 && !shape_.facts.named) {
            naming_ = Naming::kShape;
            shape_.name_at = stack_.size();
            shape_.facts.name.clear();
            shape_.name_in_memory = true;
        }
    } else if (first == StructureWord::kGroup) {
        naming_ = Naming::kGroup;
        group_name_.clear();
        group_name_at_ = stack_.size();
    }
    name_read_ = name_size_ = 0;
}

// Each byte of the line after its first quote is stacked as far as names
// are kept there, until the line ends and the name's size is known.
void SceneStructure::NamePiece(std::string_view piece) {
    const bool shape = naming_ == Naming::kShape;
    std::string& kept = shape ? shape_.facts.name : group_name_;
    const std::size_t limit = kept_.shape_name_bytes;
    kept.append(piece.substr(0, limit - std::min(limit, kept.size())));
    const std::uint64_t stacked_limit =
        shape ? kept_.stacked_shape_name_bytes : (kept_.group_names ? UINT64_MAX : 0);
    if (name_read_ < stacked_limit) {
        stack_.Append(piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(
                                          piece.size(), stacked_limit - name_read_))));
    }
    name_read_ += piece.size();
}

// The name is what came before its last quote.
void SceneStructure::EndName() {
    if (naming_ == Naming::kGroup) {
        group_name_.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(group_name_.size(), name_size_)));
        stack_.Truncate(group_name_at_ + (kept_.group_names ? name_size_ : 0));
    } else {
        ShapeFacts& shape = shape_.facts;
        shape.name.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(shape.name.size(), name_size_)));
        stack_.Truncate(shape_.name_at +
                        std::min<std::uint64_t>(name_size_, kept_.stacked_shape_name_bytes));
        shape.name_size = name_size_;
        shape.named = true;
        shape.stacked_name = {&stack_, shape_.name_at,
                              std::min<std::uint64_t>(name_size_, kept_.stacked_shape_name_bytes)};
        // Groups inside the shape may be open below its name: their names
        // stay until it closes.
        shape_.floor_before = floor_;
        floor_ = stack_.size();
        events_.ShapeNamed(shape);
        UpdateChosen();
    }
    naming_ = Naming::kNone;
}

void SceneStructure::ApplyWholeLine(LineStructure line, std::string_view whole_line) {
    BeginName(line.first);
    if (naming_ != Naming::kNone) {
        NamePiece(QuotedName(whole_line));
        name_size_ = name_read_;
        EndName();
    }
    TrackBlocks(line);
}

void SceneStructure::ApplyLongLine(LineStructure line) {
    if (naming_ != Naming::kNone) {
        EndName();  // begun and given its pieces as the line was read
    }
    TrackBlocks(line);
}

void SceneStructure::TrackBlocks(LineStructure line) {
    ShapeFacts* const shape = InnermostShape();
    switch (line.first) {
        case StructureWord::kCloseBlock:
            if (!runs_.empty()) {  // a "}" with nothing open closes nothing
                CloseTopBlocks(1);
            }
            break;
        case StructureWord::kShapeClosed:
            if (shape != nullptr && !runs_.empty() && TopBlock().kind == BlockKind::kSpline) {
                const std::uint64_t spline = shape->splines - 1;
                const auto word = static_cast<std::size_t>(shape_.closed_at + spline / 64);
                if (closed_words_.size() <= word) {
                    closed_words_.resize(word + 1);
                }
                closed_words_[word] |= std::uint64_t{1} << spline % 64;
            }
            break;
        case StructureWord::kShapeVertex:
            if (shape != nullptr) {
                ++shape->vertices;
            }
            break;
        default:
            break;
    }
    if (!line.opens_block) {
        if (line.first == StructureWord::kGroup) {
            stack_.Truncate(group_name_at_);  // the name of no group
        }
        return;
    }
    switch (line.first) {
        case StructureWord::kShapeObject:
            Open(BlockKind::kShape);
            break;
        case StructureWord::kGroup:
            Open(BlockKind::kGroup);
            break;
        case StructureWord::kShapeLine:
            Open(InnermostShape() != nullptr ? BlockKind::kSpline : BlockKind::kOther);
            break;
        default:
            Open(BlockKind::kOther);
            break;
    }
}

void SceneStructure::Open(BlockKind kind) {
    const bool marked =
        kind == BlockKind::kGroup &&
        events_.GroupOpened(group_name_, name_size_,
                            {&stack_, group_name_at_, kept_.group_names ? name_size_ : 0});
    marked_groups_ += marked;
    if (kind == BlockKind::kSpline) {
        ++shape_.facts.splines;
    }
    // Runs of equal blocks, each inside the last, take one entry: a million
    // nested "{" are one block counted a million times.
    const bool same_as_top =
        !runs_.empty() && kind != BlockKind::kShape && TopBlock() == Block{kind, marked};
    if (same_as_top) {
        GrowTop();
    } else {
        runs_.push_back(
            static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | (marked ? kMarkedBit : 0)));
    }
    if (kind == BlockKind::kGroup) {
        OpenGroup();
    } else if (kind == BlockKind::kShape) {
        OpenShapeObject();
    }
}

// Groups of one name, each inside the last, keep the name once, whatever
// blocks stand between them. The new name is the stack's top: its line
// stacked nothing after it (EndName cut it there).
void SceneStructure::OpenGroup() {
    ++group_count_;
    const std::uint64_t size = kept_.group_names ? name_size_ : 0;
    assert(stack_.size() == group_name_at_ + size);
    if (!open_groups_.empty() && open_groups_.back().name_size == size &&
        stack_.Same(open_groups_.back().name_at, group_name_at_, size)) {
        ++open_groups_.back().count;
        stack_.Truncate(group_name_at_);
    } else {
        open_groups_.push_back({group_name_at_, size, 1});
    }
}

void SceneStructure::OpenShapeObject() {
    if (open_shapes_ > 0) {
        PushRecord(shape_);
    }
    // The name's bytes keep their room for the next name.
    std::string name = std::move(shape_.facts.name);
    name.clear();
    shape_ = OpenShape{};
    shape_.facts.name = std::move(name);
    shape_.start = shape_.name_at = stack_.size();
    shape_.closed_at = closed_words_.size();
    shape_.facts.place = next_place_++;
    ++open_shapes_;
    events_.ShapeOpened(shape_.facts, marked_groups_ > 0);
    UpdateChosen();
}

// The closed bits of a shape of a few splines go with its record, so that
// a million shapes inside each other keep theirs in the stack; those of
// more stay in closed_words_, not moved for each shape opened inside.
void SceneStructure::PushRecord(const OpenShape& shape) {
    const ShapeFacts& facts = shape.facts;
    const auto words = static_cast<std::size_t>(closed_words_.size() - shape.closed_at);
    const bool move = words <= kClosedWordsMoved;
    if (move) {
        stack_.Append({reinterpret_cast<const char*>(closed_words_.data() + shape.closed_at),
                       words * sizeof(std::uint64_t)});
        closed_words_.resize(static_cast<std::size_t>(shape.closed_at));
    }
    const std::uint64_t record[kRecordWords] = {facts.place,
                                                facts.name_size,
                                                facts.splines,
                                                facts.vertices,
                                                facts.tag,
                                                shape.start,
                                                shape.name_at,
                                                shape.floor_before,
                                                shape.closed_at,
                                                std::uint64_t{facts.named} |
                                                    std::uint64_t{facts.chosen} << 1 |
                                                    std::uint64_t{facts.decided} << 2,
                                                move ? words : kClosedWordsStayed};
    stack_.Append({reinterpret_cast<const char*>(record), sizeof record});
}

SceneStructure::OpenShape SceneStructure::PopRecord() {
    std::uint64_t record[kRecordWords];
    std::uint64_t at = stack_.size() - sizeof record;
    stack_.Copy(at, reinterpret_cast<char*>(record), sizeof record);
    OpenShape shape;
    ShapeFacts& facts = shape.facts;
    facts.place = record[0];
    facts.name_size = record[1];
    facts.splines = record[2];
    facts.vertices = record[3];
    facts.tag = record[4];
    shape.start = record[5];
    shape.name_at = record[6];
    shape.floor_before = record[7];
    shape.closed_at = record[8];
    facts.named = (record[9] & 1) != 0;
    facts.chosen = (record[9] & 2) != 0;
    facts.decided = (record[9] & 4) != 0;
    if (record[10] != kClosedWordsStayed) {
        // Back where they were: the shape's words come last again.
        const auto words = static_cast<std::size_t>(record[10]);
        at -= words * sizeof(std::uint64_t);
        closed_words_.resize(static_cast<std::size_t>(shape.closed_at) + words);
        stack_.Copy(at, reinterpret_cast<char*>(closed_words_.data() + shape.closed_at),
                    words * sizeof(std::uint64_t));
    }
    stack_.Truncate(at);
    return shape;
}

void SceneStructure::CloseShapeObject() {
    ShapeFacts& facts = shape_.facts;
    const std::uint64_t stacked =
        facts.named ? std::min<std::uint64_t>(facts.name_size, kept_.stacked_shape_name_bytes) : 0;
    facts.stacked_name = {&stack_, shape_.name_at, stacked};
    if (facts.named && !shape_.name_in_memory) {
        facts.name = facts.stacked_name.FirstBytes(kept_.shape_name_bytes);
    }
    facts.closed = std::span<const std::uint64_t>(closed_words_)
                       .subspan(static_cast<std::size_t>(shape_.closed_at));
    events_.ShapeClosed(facts, OpenGroups(open_groups_, group_count_, stack_));
    closed_words_.resize(static_cast<std::size_t>(shape_.closed_at));
    if (facts.named) {
        floor_ = shape_.floor_before;
    }
    stack_.Truncate(shape_.start);
    --open_shapes_;
    if (open_shapes_ > 0) {
        shape_ = PopRecord();
    }
    UpdateChosen();
}

// Closes count groups, innermost first. A name below floor_ stays until the
// shape whose name is above it closes.
//
// Relied on: the innermost run's name sits at the stack's end, but for the
// names of shapes around it named since it opened, which end at floor_.
// Whatever opened inside its groups has closed by now, and taken its names
// and records from the stack with it; so cutting the stack at the run's
// name (or at floor_, when that is higher) takes that name and nothing
// else.
void SceneStructure::CloseGroups(std::uint64_t count) {
    while (count > 0) {
        OpenGroups::Run& run = open_groups_.back();
        const std::uint64_t closed = std::min(count, run.count);
        run.count -= closed;
        count -= closed;
        group_count_ -= closed;
        groups_low_ = std::min(groups_low_, group_count_);
        if (run.count == 0) {
            assert(stack_.size() == std::max(run.name_at + run.name_size, floor_));
            stack_.Truncate(std::max(run.name_at, floor_));
            open_groups_.pop_back();
        }
    }
}

void SceneStructure::GrowTop() {
    if ((runs_.back() & kCountedBit) != 0) {
        ++run_counts_.back();
    } else {
        runs_.back() |= kCountedBit;
        run_counts_.push_back(2);
    }
}

void SceneStructure::ShrinkTop(std::uint64_t count) {
    const std::uint64_t left = TopCount() - count;
    if (left == 0) {
        if ((runs_.back() & kCountedBit) != 0) {
            run_counts_.pop_back();
        }
        runs_.pop_back();
    } else if (left == 1) {
        run_counts_.pop_back();
        runs_.back() &= static_cast<std::uint8_t>(~kCountedBit);
    } else {
        run_counts_.back() = left;
    }
}

void SceneStructure::CloseTopBlocks(std::uint64_t count) {
    assert(count >= 1 && count <= TopCount());
    const Block top = TopBlock();
    marked_groups_ -= top.marked ? count : 0;
    if (top.kind == BlockKind::kShape) {
        CloseShapeObject();  // a run of its own: count is 1
    } else if (top.kind == BlockKind::kGroup) {
        CloseGroups(count);
    }
    ShrinkTop(count);
}

void SceneStructure::Finish() {
    // Runs are closed whole, each at once: only a shape object's closing
    // is told.
    while (!runs_.empty()) {
        CloseTopBlocks(TopCount());
    }
}

}  // namespace ase2heat
