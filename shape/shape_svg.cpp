#include "shape_svg.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "preview_design.hpp"
#include "preview_picture.hpp"
#include "shape_view.hpp"

namespace ase2heat::shape {

namespace {

// Text is handed on in parts of about this size.
constexpr std::size_t kWriteSize = 64 * 1024;

// A coordinate to two decimals, whatever the locale.
void AppendNumber(std::string& out, double value) {
    char text[32];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, std::round(value * 100) / 100);
    out.append(text, error == std::errc() ? end : text);
}

void AppendPair(std::string& out, const ViewPoint& p) {
    AppendNumber(out, p.x);
    out += ',';
    AppendNumber(out, p.y);
}

// "#rrggbb" for a colour of the preview.
std::string Hex(const style::Colour& colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

class SvgSink : public PictureSink {
  public:
    explicit SvgSink(const SvgWrite& write) : write_(write) { out_.reserve(2 * kWriteSize); }

    void Piece(std::span<const ViewPoint> points) override {
        out_ += "<path class=\"path\" d=\"M";
        for (std::size_t i = 0; i < points.size(); ++i) {
            out_ += i == 0 ? "" : " L";
            AppendPair(out_, points[i]);
        }
        out_ += "\"/>\n";
        Pass();
    }
    void Arrow(const std::array<ViewPoint, 3>& head) override {
        out_ += "<polygon class=\"arrow\" points=\"";
        for (const ViewPoint& p : head) {
            AppendPair(out_, p);
            out_ += &p == &head.back() ? "\"/>\n" : " ";
        }
        Pass();
    }
    void Dot(ViewPoint at) override { Circle("dot", at, style::kDotRadius); }
    void First(ViewPoint at) override { Circle("first", at, style::kFirstRingRadius); }
    void Last(ViewPoint at) override {
        const double half = style::kLastSquareHalf;
        out_ += "<rect class=\"last\" x=\"";
        AppendNumber(out_, at.x - half);
        out_ += "\" y=\"";
        AppendNumber(out_, at.y - half);
        out_ += "\" width=\"";
        AppendNumber(out_, 2 * half);
        out_ += "\" height=\"";
        AppendNumber(out_, 2 * half);
        out_ += "\"/>\n";
        Pass();
    }
    void Highlight(ViewPoint) override {}

    void Text(std::string_view text) {
        out_ += text;
        Pass();
    }
    void End() {
        write_(out_);
        out_.clear();
    }

  private:
    void Circle(const char* name, ViewPoint at, double r) {
        out_ += "<circle class=\"";
        out_ += name;
        out_ += "\" cx=\"";
        AppendNumber(out_, at.x);
        out_ += "\" cy=\"";
        AppendNumber(out_, at.y);
        out_ += "\" r=\"";
        AppendNumber(out_, r);
        out_ += "\"/>\n";
        Pass();
    }
    void Pass() {
        if (out_.size() >= kWriteSize) {
            End();
        }
    }

    const SvgWrite& write_;
    std::string out_;
};

}  // namespace

void WriteShapeSvg(const Bounds& bounds, const PathPoints& points, const SvgWrite& write) {
    constexpr double kWidth = style::kPictureWidth;
    constexpr double kHeight = style::kPictureHeight;
    SvgSink svg(write);
    std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    AppendNumber(head, kWidth);
    head += "\" height=\"";
    AppendNumber(head, kHeight);
    head += "\" viewBox=\"0 0 ";
    AppendNumber(head, kWidth);
    head += " ";
    AppendNumber(head, kHeight);
    head += "\">\n<title>Shape preview</title>\n<style>.path{fill:none;stroke:" +
            Hex(style::kPathColour) + ";stroke-width:";
    AppendNumber(head, style::kPathPen);
    head += ";stroke-linejoin:round}.dot{fill:" + Hex(style::kPathColour) +
            "}.first{fill:none;stroke:" + Hex(style::kFirstColour) + ";stroke-width:";
    AppendNumber(head, style::kRingPen);
    head += "}.last{fill:" + Hex(style::kLastColour) + "}.arrow{fill:" + Hex(style::kPathColour) +
            "}</style>\n"
            "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg.Text(head);
    const ShapeView view = ShapeView::Fit(bounds, kWidth, kHeight, style::kMargin);
    PictureBuilder builder(view, {0, 0, kWidth, kHeight}, 1, svg);
    points([&builder](double x, double y) { builder.Add(x, y); });
    builder.Finish();
    svg.Text("</svg>\n");
    svg.End();
}

std::string ShapeSvg(const Shape& shape) {
    std::string svg;
    WriteShapeSvg(
        shape.bounds,
        [&shape](const std::function<void(double, double)>& visit) {
            for (const ShapePoint& p : shape.points) {
                visit(p.x, p.y);
            }
        },
        [&svg](std::string_view text) { svg += text; });
    return svg;
}

void ShapeSvgOfLines::AddLine(std::string_view line) {
    if (const std::optional<Vertex> vertex = VertexOfLine(line)) {
        spool_.Add(vertex->x, vertex->y);
    }
}

void ShapeSvgOfLines::Write(const SvgWrite& write) {
    WriteShapeSvg(
        spool_.bounds(),
        [this](const std::function<void(double, double)>& visit) { spool_.ForEach(visit); }, write);
}

}  // namespace ase2heat::shape
