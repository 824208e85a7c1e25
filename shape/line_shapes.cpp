/*
 * Builds the table of which shape each line belongs to, looks lines up in it and carries it across
 * edits. The recorder gathers spans and names as a conversion reports them, and Take turns them
 * into a LineShapes. Edited then compares the old and new texts, copies the spans of the lines
 * kept at both ends and gives the lines between them a shape or kUnknown. Spans stay sorted by
 * first line, which the binary search relies on.
 */
#include "line_shapes.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "shape_listing.hpp"

namespace ase2heat::shape {

LineShapes::LineShapes(std::vector<Span> spans, std::size_t lines,
                       std::shared_ptr<const std::vector<std::string>> names,
                       std::shared_ptr<const std::vector<std::uint64_t>> places)
    : spans_(std::make_shared<const std::vector<Span>>(std::move(spans))),
      lines_(lines),
      names_(std::move(names)),
      places_(std::move(places)) {
    for (std::size_t i = 0; i < spans_->size(); ++i) {
        if ((*spans_)[i].shape == kUnknown) {
            const std::size_t end =
                i + 1 < spans_->size() ? (*spans_)[i + 1].first_line : lines_ + 1;
            unknown_lines_ += end - (*spans_)[i].first_line;
        }
    }
}

std::size_t LineShapes::SpanOfLine(std::size_t line) const {
    const auto after =
        std::upper_bound(spans_->begin(), spans_->end(), line,
                         [](std::size_t l, const Span& s) { return l < s.first_line; });
    return static_cast<std::size_t>(after - spans_->begin()) - 1;
}

LineShapes LineShapes::WithLooks(std::shared_ptr<const Looks> looks) const {
    LineShapes looked = *this;
    looked.looks_ = std::move(looks);
    return looked;
}

std::uint32_t LineShapes::ShapeOfLine(std::size_t line) const {
    if (line == 0 || line > lines_ || spans_->empty() || line < spans_->front().first_line) {
        return kNoShape;
    }
    return (*spans_)[SpanOfLine(line)].shape;
}

namespace {

// Where line (from 1) of shape ends: at the next line's start, or the
// text's end.
std::size_t LineEnd(const Shape& shape, std::size_t line) {
    // Lines count from 1 but line_starts from 0, so line_starts[line] is already the next line's
    // start.
    return line < shape.line_starts.size() ? shape.line_starts[line] : shape.text.size();
}

}  // namespace

LineShapes LineShapes::Edited(const Shape& before, const Shape& after) const {
    if (empty()) {
        return {};
    }
    const std::string_view a = before.text;
    const std::string_view b = after.text;
    const std::size_t old_lines = before.line_starts.size();
    const std::size_t new_lines = after.line_starts.size();
    // The bytes the two texts start with, then the whole lines among them:
    // a line is kept when it ends at the same place in both.
    const std::size_t shorter = std::min(a.size(), b.size());
    const std::size_t same_start = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shorter), b.begin())
            .first -
        a.begin());
    // Counts the new lines that start within the common bytes; the last of them may still differ
    // further on, so the loop below drops lines until one ends alike in both texts.
    std::size_t kept_before = static_cast<std::size_t>(
        std::upper_bound(after.line_starts.begin(), after.line_starts.end(), same_start) -
        after.line_starts.begin());
    while (kept_before > 0 &&
           (kept_before > old_lines || LineEnd(after, kept_before) > same_start ||
            LineEnd(after, kept_before) != LineEnd(before, kept_before))) {
        --kept_before;
    }
    if (a.size() == b.size() && same_start == a.size()) {
        kept_before = new_lines;  // nothing changed
    }
    // The bytes they end with, past those kept before, then the whole
    // lines among them: those that start there in both.
    const std::size_t room = shorter - (kept_before == 0 ? 0 : LineEnd(after, kept_before));
    std::size_t same_end = 0;
    while (same_end < room && a[a.size() - 1 - same_end] == b[b.size() - 1 - same_end]) {
        ++same_end;
    }
    const auto lines_from = [same_end](const Shape& shape) {
        const std::size_t from = shape.text.size() - same_end;
        return static_cast<std::size_t>(
            shape.line_starts.end() -
            std::lower_bound(shape.line_starts.begin(), shape.line_starts.end(), from));
    };
    // The common tail may begin at a line's start in one text alone, so the smaller count holds.
    // Joining "a\nb" into "ab" leaves the tail "b", which is a whole line before and none after.
    std::size_t kept_after =
        kept_before == new_lines ? 0 : std::min(lines_from(before), lines_from(after));
    // Keeps the two runs of lines from overlapping in either text; the inner min stops the
    // unsigned difference from wrapping.
    kept_after = std::min(
        {kept_after, old_lines - std::min(old_lines, kept_before), new_lines - kept_before});

    // The new table: the spans of the lines kept before, the lines the
    // edit wrote, the spans of the lines kept after, moved.
    std::vector<Span> spans;
    const auto add = [&spans](std::size_t first_line, std::uint32_t shape) {
        // Neighbouring spans of one shape merge, so repeated edits inside a shape do not split its
        // span.
        if (spans.empty() || spans.back().shape != shape) {
            spans.push_back({first_line, shape});
        }
    };
    // Old lines first to last, as new lines from first + shift.
    const auto copy = [this, &add](std::size_t first, std::size_t last, std::size_t to) {
        if (first > last) {
            return;
        }
        // Past lines_ SpanOfLine would answer with the last span, giving its shape to lines the
        // table does not cover.
        if (first <= lines_ && !spans_->empty()) {
            const std::size_t from_span =
                first < spans_->front().first_line ? 0 : SpanOfLine(first);
            if (first < spans_->front().first_line) {
                add(to, kNoShape);
            }
            for (std::size_t i = from_span; i < spans_->size() && (*spans_)[i].first_line <= last;
                 ++i) {
                add(to + (std::max((*spans_)[i].first_line, first) - first), (*spans_)[i].shape);
            }
        }
        if (last > lines_) {
            add(to + (std::max(lines_ + 1, first) - first), kNoShape);
        }
    };
    copy(1, kept_before, 1);
    const std::size_t written_from = kept_before + 1;
    const std::size_t written_to = new_lines - kept_after;
    if (written_from <= written_to) {
        // At either end of the text there is no neighbour, which counts as kUnknown. A line
        // written between two of shape 3 becomes 3; between shapes 3 and 4 it becomes kUnknown.
        const std::uint32_t above = kept_before > 0 ? ShapeOfLine(kept_before) : kUnknown;
        const std::uint32_t below =
            kept_after > 0 ? ShapeOfLine(old_lines - kept_after + 1) : kUnknown;
        add(written_from, above == below ? above : kUnknown);
    }
    copy(old_lines - kept_after + 1, old_lines, written_to + 1);
    // Names and places pass on whole, even for shapes with no line left, so the numbers in the
    // spans still index them.
    LineShapes edited(std::move(spans), new_lines, names_, places_);
    edited.looks_ = looks_;
    const bool any_shape = std::any_of(edited.spans_->begin(), edited.spans_->end(),
                                       [](const Span& span) { return span.shape < kUnknown; });
    return any_shape ? edited : LineShapes();
}

void LineShapesRecorder::SpanStarts(std::uint64_t first_line, std::optional<std::uint64_t> place,
                                    const OpenGroups&, std::uint64_t) {
    std::uint32_t shape = LineShapes::kNoShape;
    if (place) {
        // A place seen again while its shape is open keeps its number: places 7, none, 7 give 0,
        // kNoShape, 0. names_ and places_ grow together, so one number indexes both; the name
        // stays blank until ShapeClosed.
        const auto [at, added] =
            numbers_.try_emplace(*place, static_cast<std::uint32_t>(names_.size()));
        if (added) {
            names_.emplace_back();
            places_.push_back(*place);
        }
        shape = at->second;
    }
    spans_.push_back({static_cast<std::size_t>(first_line), shape});
}

void LineShapesRecorder::ShapeClosed(const ShapeFacts& shape, const OpenGroups&) {
    const auto found = numbers_.find(shape.place);
    if (found != numbers_.end()) {
        names_[found->second] = ShownName(shape);
        // Once erased, the same place would get a new number, so a shape's spans must all come
        // before its close.
        numbers_.erase(found);
    }
}

LineShapes LineShapesRecorder::Take(std::uint64_t lines) {
    // The lists are moved out, so this comes last, after every span and close has been told.
    numbers_.clear();
    return {std::move(spans_), static_cast<std::size_t>(lines),
            std::make_shared<const std::vector<std::string>>(std::move(names_)),
            std::make_shared<const std::vector<std::uint64_t>>(std::move(places_))};
}

}  // namespace ase2heat::shape
