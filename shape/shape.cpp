#include "shape.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "last_at_or_before.hpp"

namespace ase2heat::shape {

namespace {

// Whether the decimal number text (digits, a point, an exponent; its sign
// already read) is below 1: where std::from_chars finds it out of range,
// that is an underflow, as near zero as a double comes, not an overflow.
bool BelowOne(std::string_view text) {
    const std::size_t e = text.find_first_of("eE");
    const std::string_view digits = text.substr(0, e);
    const std::size_t point = std::min(digits.find('.'), digits.size());
    const std::size_t first = digits.find_first_of("123456789");
    if (first == std::string_view::npos) {
        return true;
    }
    // The power of ten of the first significant digit, then the exponent's.
    long long order = first < point ? static_cast<long long>(point - first - 1)
                                    : -static_cast<long long>(first - point);
    if (e != std::string_view::npos) {
        std::string_view exponent = text.substr(e + 1);
        const bool negative = exponent.starts_with('-');
        if (negative || exponent.starts_with('+')) {
            exponent.remove_prefix(1);
        }
        long long value = 0;
        const auto [stop, error] =
            std::from_chars(exponent.data(), exponent.data() + exponent.size(), value);
        if (error == std::errc::result_out_of_range) {
            return negative;
        }
        order += negative ? -value : value;
    }
    return order < 0;
}

// std::from_chars also reads "inf", "nan" and "infinity", which no picture
// can place: only finite numbers are numbers here. It reads no leading
// plus, which a line may write, and calls a number too small for a double
// out of range; both are numbers.
std::optional<double> DecimalNumber(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || stop != end) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        const bool negative = text.starts_with('-');
        if (!BelowOne(negative ? text.substr(1) : text)) {
            return std::nullopt;
        }
        return negative ? -0.0 : 0.0;
    }
    if (error != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The shortest text that reads back as value, whatever the locale.
std::string NumberText(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "?";
}

std::string Counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void Extend(Bounds& bounds, bool first, double x, double y) {
    if (first) {
        bounds = {x, y, x, y};
        return;
    }
    bounds.min_x = std::min(bounds.min_x, x);
    bounds.max_x = std::max(bounds.max_x, x);
    bounds.min_y = std::min(bounds.min_y, y);
    bounds.max_y = std::max(bounds.max_y, y);
}

namespace {

// The words a line "vert(X,Y...)" gives as x and y, numbers or not. A
// line holding a CR is no vertex line: the CR ends no line here (no LF
// follows it), but a box that shows it as one line holds several vertex
// texts there, and drawing the first alone would hide the others.
std::optional<VertexText> VertexWords(std::string_view line) {
    constexpr std::string_view kStart = "vert(";
    if (!line.starts_with(kStart) || !line.ends_with(')') ||
        line.find('\r') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view inside = line.substr(kStart.size(), line.size() - kStart.size() - 1);
    const std::size_t comma = inside.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view x = inside.substr(0, comma);
    std::string_view y = inside.substr(comma + 1);
    y = y.substr(0, y.find(','));
    return VertexText{x, y};
}

}  // namespace

std::optional<VertexText> VertexTextOfLine(std::string_view line) {
    const std::optional<VertexText> words = VertexWords(line);
    if (!words || !DecimalNumber(words->x) || !DecimalNumber(words->y)) {
        return std::nullopt;
    }
    return words;
}

// Each number is read once: a box of a million lines is read whole when
// the preview opens.
std::optional<Vertex> VertexOfLine(std::string_view line) {
    const std::optional<VertexText> words = VertexWords(line);
    if (!words) {
        return std::nullopt;
    }
    const std::optional<double> x = DecimalNumber(words->x);
    const std::optional<double> y = x ? DecimalNumber(words->y) : std::nullopt;
    if (!y) {
        return std::nullopt;
    }
    return Vertex{*x, *y};
}

Shape ShapeOfText(std::string text) {
    const std::atomic<bool> never(false);
    return *ShapeOfText(std::move(text), never);
}

std::optional<Shape> ShapeOfText(std::string text, const std::atomic<bool>& cancel) {
    // A look at an atomic per line would cost more than the line.
    constexpr std::size_t kLinesBetweenChecks = 1 << 14;
    Shape shape;
    shape.text = std::move(text);
    const std::string_view all = shape.text;
    // Nearly every line of a box after a Browse is a point.
    const auto lines = static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1;
    shape.points.reserve(lines);
    shape.line_starts.reserve(lines);
    std::size_t line_number = 0;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t lf = std::min(all.find('\n', start), all.size());
        std::string_view line = all.substr(start, lf - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (++line_number % kLinesBetweenChecks == 0 && cancel.load(std::memory_order_relaxed)) {
            return std::nullopt;
        }
        shape.line_starts.push_back(start);
        if (const std::optional<Vertex> vertex = VertexOfLine(line)) {
            shape.points.push_back({vertex->x, vertex->y, line_number, start});
        } else if (!line.empty()) {
            if (shape.lines_not_drawn++ == 0) {
                shape.first_not_drawn_line = line_number;
                shape.first_not_drawn_text = line;
            }
        }
        start = lf + 1;
    }
    // A box ending in a line break has an empty line after it, where a
    // caret may stand.
    if (all.ends_with('\n')) {
        shape.line_starts.push_back(all.size());
    }
    for (const ShapePoint& p : shape.points) {
        Extend(shape.bounds, &p == shape.points.data(), p.x, p.y);
    }
    if (cancel.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    shape.index = PointIndex(shape.points, shape.bounds);
    return shape;
}

std::string_view LineOf(const Shape& shape, const ShapePoint& point) {
    const std::string_view rest = std::string_view(shape.text).substr(point.offset);
    std::string_view line = rest.substr(0, rest.find('\n'));
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

std::size_t BoxPositionOfLine(const Shape& shape, std::size_t line, std::size_t break_size) {
    if (line == 0 || line > shape.line_starts.size()) {
        return 0;
    }
    // Each CR LF before the line is break_size characters of the box.
    return shape.line_starts[line - 1] - (line - 1) * (2 - break_size);
}

std::size_t LineAtBoxPosition(const Shape& shape, std::size_t position, std::size_t break_size) {
    if (shape.line_starts.empty()) {
        return 1;
    }
    // The last line that starts at or before position.
    return LastAtOrBefore(1, shape.line_starts.size(), [&](std::size_t line) {
        return BoxPositionOfLine(shape, line, break_size) <= position;
    });
}

std::optional<std::size_t> PointOfLine(const Shape& shape, std::size_t line) {
    const auto& points = shape.points;
    const auto found =
        std::lower_bound(points.begin(), points.end(), line,
                         [](const ShapePoint& p, std::size_t wanted) { return p.line < wanted; });
    if (found == points.end() || found->line != line) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - points.begin());
}

namespace {

// text as a status line can show it: cut to kMostShownLineBytes, marked.
std::string Shown(std::string_view text) {
    if (text.size() <= kMostShownLineBytes) {
        return std::string(text);
    }
    return std::string(text.substr(0, kMostShownLineBytes)) + "...";
}

}  // namespace

std::string ShapeSummary(const Shape& shape) {
    std::string summary = Counted(shape.points.size(), "point", "points");
    if (!shape.points.empty()) {
        const Bounds& b = shape.bounds;
        summary += ", x " + NumberText(b.min_x) + " to " + NumberText(b.max_x) + ", y " +
                   NumberText(b.min_y) + " to " + NumberText(b.max_y);
    }
    if (shape.lines_not_drawn > 0) {
        summary += "; " + Counted(shape.lines_not_drawn, "line", "lines") +
                   " not drawn, the first line " + std::to_string(shape.first_not_drawn_line) +
                   ": " + Shown(shape.first_not_drawn_text);
    }
    return summary;
}

std::string PointSummary(const Shape& shape, const ShapePoint& point) {
    const std::optional<VertexText> vertex = VertexTextOfLine(LineOf(shape, point));
    return "line " + std::to_string(point.line) + ": x " + Shown(vertex->x) + ", y " +
           Shown(vertex->y);
}

}  // namespace ase2heat::shape
