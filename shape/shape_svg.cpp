#include "shape_svg.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "preview_design.hpp"
#include "shape_view.hpp"

namespace ase2heat::ui {

namespace {

constexpr double kWidth = preview::kPictureWidth;
constexpr double kHeight = preview::kPictureHeight;

// A coordinate to two decimals, whatever the locale.
std::string Number(double value) {
    char text[32];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, std::round(value * 100) / 100);
    return error == std::errc() ? std::string(text, end) : "0";
}

std::string Pair(const ViewPoint& p) {
    return Number(p.x) + "," + Number(p.y);
}

void AppendArrow(std::string& svg, const Arrow& arrow) {
    const std::array<ViewPoint, 3> head = ArrowHead(arrow);
    svg += "<polygon class=\"arrow\" points=\"" + Pair(head[0]) + " " + Pair(head[1]) + " " +
           Pair(head[2]) + "\"/>\n";
}

// "#rrggbb" for a colour of the preview.
std::string Hex(const preview::Colour& colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

}  // namespace

std::string ShapeSvg(const Shape& shape) {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        Number(kWidth) + "\" height=\"" + Number(kHeight) + "\" viewBox=\"0 0 " + Number(kWidth) +
        " " + Number(kHeight) +
        "\">\n"
        "<title>Shape preview</title>\n"
        "<style>.path{fill:none;stroke:" +
        Hex(preview::kPathColour) +
        ";stroke-width:1.5;stroke-linejoin:round}"
        ".dot{fill:" +
        Hex(preview::kPathColour) + "}.first{fill:none;stroke:" + Hex(preview::kFirstColour) +
        ";stroke-width:2}.last{fill:" + Hex(preview::kLastColour) +
        "}.arrow{fill:" + Hex(preview::kPathColour) +
        "}</style>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    if (!shape.points.empty()) {
        const ShapeView view = ShapeView::Fit(shape.bounds, kWidth, kHeight, preview::kMargin);
        const std::vector<ViewPoint> path = ThinnedPath(shape.points, view);
        svg += "<path class=\"path\" d=\"M";
        for (std::size_t i = 0; i < path.size(); ++i) {
            svg += (i == 0 ? "" : " L") + Pair(path[i]);
        }
        svg += "\"/>\n";
        if (RoomForDots(path)) {
            for (const ViewPoint& p : path) {
                svg += "<circle class=\"dot\" cx=\"" + Number(p.x) + "\" cy=\"" + Number(p.y) +
                       "\" r=\"" + Number(preview::kDotRadius) + "\"/>\n";
            }
        }
        for (const Arrow& arrow : DirectionArrows(path)) {
            AppendArrow(svg, arrow);
        }
        const ViewPoint& first = path.front();
        const ViewPoint& last = path.back();
        const double half = preview::kLastSquareHalf;
        svg += "<circle class=\"first\" cx=\"" + Number(first.x) + "\" cy=\"" + Number(first.y) +
               "\" r=\"" + Number(preview::kFirstRingRadius) + "\"/>\n";
        svg += "<rect class=\"last\" x=\"" + Number(last.x - half) + "\" y=\"" +
               Number(last.y - half) + "\" width=\"" + Number(2 * half) + "\" height=\"" +
               Number(2 * half) + "\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace ase2heat::ui
