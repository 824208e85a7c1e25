#include "scene_structure.hpp"

#include <algorithm>
#include <bit>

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

SceneStructure::SceneStructure(SceneEvents& events, NamesKept kept)
    : events_(events), kept_(kept) {}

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
        if (line.place == LongLine::Place::kBefore && !separator) {
            line.place = LongLine::Place::kIn;
        }
        if (line.place == LongLine::Place::kIn) {
            if (separator) {
                line.place = LongLine::Place::kPast;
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
    if (long_line.place == LongLine::Place::kIn) {
        long_line.first = long_line.first_word_too_long ? StructureWord::kOther
                                                        : StructureWordOf(long_line.first_word);
        BeginName(long_line.first);
    }
    Apply({long_line.first, long_line.last_word_is_brace}, nullptr);
    long_line.active = false;
    return long_line.settled == kNotSettled ? line : line.substr(0, long_line.settled);
}

void SceneStructure::BeginName(StructureWord first) {
    naming_ = Naming::kNone;
    if (first == StructureWord::kNodeName) {
        const ShapeFacts* const shape = InnermostShape();
        if (shape != nullptr && !shape->named) {
            naming_ = Naming::kShape;
        }
    } else if (first == StructureWord::kGroup) {
        naming_ = Naming::kGroup;
        group_name_.clear();
    }
    name_read_ = name_size_ = 0;
}

void SceneStructure::NamePiece(std::string_view piece) {
    const std::size_t limit =
        naming_ == Naming::kGroup && kept_.group_names ? SIZE_MAX : kept_.shape_name_bytes;
    std::string& kept = naming_ == Naming::kGroup ? group_name_ : shapes_.back().name;
    const std::string_view in_kept = piece.substr(0, limit - std::min(limit, kept.size()));
    kept.append(in_kept);
    if (naming_ == Naming::kShape && in_kept.size() < piece.size()) {
        events_.NamePastKept(shapes_.back(), piece.substr(in_kept.size()));
    }
    name_read_ += piece.size();
}

// The name is what came before its last quote.
void SceneStructure::EndName() {
    std::string& kept = naming_ == Naming::kGroup ? group_name_ : shapes_.back().name;
    kept.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kept.size(), name_size_)));
    if (naming_ == Naming::kShape) {
        ShapeFacts& shape = shapes_.back();
        shape.name_size = name_size_;
        shape.named = true;
        events_.ShapeNamed(shape);
        UpdateChosen();
    }
    naming_ = Naming::kNone;
}

// A whole line's name is taken from it here; a long line's came as it was
// read.
void SceneStructure::Apply(LineStructure line, const std::string_view* whole_line) {
    if (whole_line != nullptr) {
        BeginName(line.first);
        if (naming_ != Naming::kNone) {
            NamePiece(QuotedName(*whole_line));
            name_size_ = name_read_;
        }
    }
    if (naming_ != Naming::kNone) {
        EndName();
    }
    ShapeFacts* const shape = InnermostShape();
    switch (line.first) {
        case StructureWord::kCloseBlock:
            CloseOne();
            break;
        case StructureWord::kShapeClosed:
            if (shape != nullptr && !runs_.empty() && TopBlock().kind == BlockKind::kSpline) {
                const std::uint64_t spline = shape->splines - 1;
                if (shape->closed.size() <= spline / 64) {
                    shape->closed.resize(spline / 64 + 1);
                }
                shape->closed[spline / 64] |= std::uint64_t{1} << spline % 64;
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
    const bool marked = kind == BlockKind::kGroup && events_.GroupOpened(group_name_, name_size_);
    if (kind == BlockKind::kGroup && !kept_.group_names) {
        group_name_.clear();
    }
    marked_groups_ += marked;
    if (kind == BlockKind::kSpline) {
        ++shapes_.back().splines;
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
    // Groups of one name, each inside the last, keep the name once, whatever
    // blocks stand between them.
    if (kind == BlockKind::kGroup) {
        if (!open_groups_.empty() &&
            std::string_view(group_names_).substr(open_groups_.back().name_at) == group_name_) {
            ++open_groups_.back().count;
        } else {
            open_groups_.push_back({group_names_.size(), group_name_.size(), 1});
            group_names_.append(group_name_);
        }
    } else if (kind == BlockKind::kShape) {
        shapes_.emplace_back();
        ShapeFacts& shape = shapes_.back();
        shape.ordinal = next_ordinal_++;
        events_.ShapeOpened(shape, marked_groups_ > 0);
        UpdateChosen();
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

void SceneStructure::ShrinkTop() {
    if ((runs_.back() & kCountedBit) == 0) {
        runs_.pop_back();
    } else if (--run_counts_.back() == 1) {
        run_counts_.pop_back();
        runs_.back() &= static_cast<std::uint8_t>(~kCountedBit);
    }
}

void SceneStructure::CloseOne() {
    if (runs_.empty()) {
        return;
    }
    const Block top = TopBlock();
    marked_groups_ -= top.marked;
    if (top.kind == BlockKind::kShape) {
        events_.ShapeClosed(shapes_.back(), OpenGroups(open_groups_, group_names_));
        shapes_.pop_back();
        UpdateChosen();
    } else if (top.kind == BlockKind::kGroup && --open_groups_.back().count == 0) {
        group_names_.resize(open_groups_.back().name_at);
        open_groups_.pop_back();
    }
    ShrinkTop();
}

void SceneStructure::Finish() {
    // Runs are closed whole, all but their outermost block at once: only a
    // shape object's closing is told.
    while (!runs_.empty()) {
        const Block top = TopBlock();
        const std::uint64_t inner = TopCount() - 1;
        if (inner > 0) {
            marked_groups_ -= top.marked ? inner : 0;
            for (std::uint64_t left = inner; top.kind == BlockKind::kGroup && left > 0;) {
                OpenGroups::Run& run = open_groups_.back();
                const std::uint64_t closed = std::min(left, run.count);
                run.count -= closed;
                left -= closed;
                if (run.count == 0) {
                    group_names_.resize(run.name_at);
                    open_groups_.pop_back();
                }
            }
            run_counts_.pop_back();
            runs_.back() &= static_cast<std::uint8_t>(~kCountedBit);
        }
        CloseOne();
    }
}

}  // namespace ase2heat
