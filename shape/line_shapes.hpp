#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "preview_design.hpp"
#include "shape.hpp"
#include "shape_spans.hpp"

namespace ase2heat::shape {

// Which shape object each line of the box came from, as the conversion
// that filled it told (ConvertTellingShapes), so the preview can draw each
// shape in its own colour and name it: a table of spans of lines, a few
// bytes a shape, never a word a line.
//
// Shapes are numbered from 0 in the order their first line comes; the
// number picks the colour. After an edit the table follows the lines that
// are still each shape's own (Edited); lines whose shape can no longer be
// known are kUnknown, and drawn as lines of no shape are.
class LineShapes {
  public:
    // Lines of no shape object (outside every one), and lines an edit made
    // whose shape is not known.
    static constexpr std::uint32_t kNoShape = style::kNoShape;
    static constexpr std::uint32_t kUnknown = style::kUnknownShape;
    // The lines from first_line (from 1) up to the next span's first line
    // (or lines() + 1) are of shape.
    struct Span {
        std::size_t first_line;
        std::uint32_t shape;
    };

    // How each shape is drawn, by its number (style::ShapeLook); none
    // given, every shape is drawn as chosen.
    using Looks = std::vector<style::ShapeLook>;

    LineShapes() = default;
    // places: each shape's place among the export's shape objects
    // (ShapeFacts::place), by its number.
    LineShapes(std::vector<Span> spans, std::size_t lines,
               std::shared_ptr<const std::vector<std::string>> names,
               std::shared_ptr<const std::vector<std::uint64_t>> places = nullptr);

    bool empty() const { return spans_->empty(); }
    const std::vector<Span>& spans() const { return *spans_; }
    // The lines the table covers, from 1; those past it are of no shape.
    std::size_t lines() const { return lines_; }
    // The shape of line (from 1): a shape's number, kNoShape or kUnknown.
    std::uint32_t ShapeOfLine(std::size_t line) const;
    // The index in spans() of the span holding line, which is in 1 to lines().
    std::size_t SpanOfLine(std::size_t line) const;
    // A shape's name, as the chooser shows it (ShownName).
    const std::string& NameOf(std::uint32_t shape) const { return (*names_)[shape]; }
    std::size_t shape_count() const { return names_ ? names_->size() : 0; }
    // A shape's place among the export's shape objects, when known.
    std::optional<std::uint64_t> PlaceOf(std::uint32_t shape) const {
        return places_ && shape < places_->size() ? std::optional((*places_)[shape]) : std::nullopt;
    }
    // The colour a shape is drawn in (style::ShapeColour of this): by its
    // place among the export's shape objects when known, as the command
    // line's picture colours it, so that a shape keeps its colour in a
    // conversion of some shapes; else by its number.
    std::uint32_t ColourOf(std::uint32_t shape) const {
        if (shape >= kUnknown || !places_ || shape >= places_->size()) {
            return shape;
        }
        return static_cast<std::uint32_t>((*places_)[shape] % style::kShapeColours.size());
    }
    style::ShapeLook LookOf(std::uint32_t shape) const {
        return looks_ && shape < looks_->size() ? (*looks_)[shape] : style::ShapeLook::kChosen;
    }
    const std::shared_ptr<const Looks>& looks() const { return looks_; }
    // How a shape's path is stroked: its colour in its look, and its pen in
    // design pixels (the path's pen, wider for the current shape).
    struct Stroke {
        style::Colour colour;
        double pen;
    };
    // Of shapes when there are any; without them, a shape is drawn chosen in
    // the colour of its number.
    static Stroke StrokeOf(const LineShapes* shapes, std::uint32_t shape) {
        const style::ShapeLook look =
            shapes != nullptr ? shapes->LookOf(shape) : style::ShapeLook::kChosen;
        const std::uint32_t number = shapes != nullptr ? shapes->ColourOf(shape) : shape;
        return {style::LookedColour(style::ShapeColour(number), look),
                style::LookedPen(style::kPathPen, look)};
    }
    // The same table, drawn with looks (nothing: every shape as chosen);
    // edits keep them, the numbers being kept.
    LineShapes WithLooks(std::shared_ptr<const Looks> looks) const;
    // How many lines an edit has left of no known shape.
    std::size_t unknown_lines() const { return unknown_lines_; }

    // The table for the box's text after an edit turned before's text into
    // after's: the lines before and after the edit keep their shapes (those
    // after it move with the lines inserted or removed); the lines the edit
    // wrote are of the shape around them when the lines on both sides are
    // of one shape, else kUnknown. Empty when no line is left of a shape.
    LineShapes Edited(const Shape& before, const Shape& after) const;

  private:
    // Shared, as the names are: the same table in other looks (WithLooks)
    // copies none of them.
    std::shared_ptr<const std::vector<Span>> spans_ = std::make_shared<const std::vector<Span>>();
    std::size_t lines_ = 0;
    std::shared_ptr<const std::vector<std::string>> names_;
    std::shared_ptr<const std::vector<std::uint64_t>> places_;
    std::shared_ptr<const Looks> looks_;
    std::size_t unknown_lines_ = 0;
};

// Makes the table as a conversion tells its spans.
class LineShapesRecorder final : public ShapeSpanEvents {
  public:
    void SpanStarts(std::uint64_t first_line, std::optional<std::uint64_t> place,
                    const OpenGroups& groups, std::uint64_t groups_kept) override;
    void ShapeClosed(const ShapeFacts& shape, const OpenGroups& groups) override;
    // The table, once the conversion has told it all, for lines output
    // lines.
    LineShapes Take(std::uint64_t lines);

  private:
    std::vector<LineShapes::Span> spans_;
    std::unordered_map<std::uint64_t, std::uint32_t> numbers_;
    std::vector<std::string> names_;
    std::vector<std::uint64_t> places_;
};

}  // namespace ase2heat::shape
