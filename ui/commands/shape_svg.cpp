/*
 * Draws a shape as a complete SVG document in one string. ShapeSvg fits the view to a fixed
 * canvas, thins the path once, and takes the line, dots, arrows and end marks from that same path.
 * Later elements cover earlier ones, so the end marks come last.
 */
#include "shape_svg.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "shape_view.hpp"

namespace ase2heat::ui {

namespace {

constexpr double kWidth = 800;
constexpr double kHeight = 600;
constexpr double kMargin = 24;

// A coordinate to two decimals, whatever the locale.
std::string Number(double value) {
    char text[32];
    // Rounding first keeps the shortest form to_chars writes down to two decimals: 3.14159 becomes
    // 314, then 3.14. No NUL is written, so the string is built up to end.
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, std::round(value * 100) / 100);
    return error == std::errc() ? std::string(text, end) : "0";
}

std::string Pair(const ViewPoint& p) {
    return Number(p.x) + "," + Number(p.y);
}

void AppendArrow(std::string& svg, const Arrow& arrow) {
    // A head 9 pixels long and 7 wide, pointing along the path.
    const double length = 9;
    const double half_width = 3.5;
    // The head is centred on arrow.at, and dx, dy must have length 1 for its size to hold. At
    // 100,50 pointing along 1,0 the tip is 104.5,50 and the back corners are 95.5,53.5 and
    // 95.5,46.5.
    const ViewPoint tip{arrow.at.x + arrow.dx * length / 2, arrow.at.y + arrow.dy * length / 2};
    const ViewPoint back{arrow.at.x - arrow.dx * length / 2, arrow.at.y - arrow.dy * length / 2};
    const ViewPoint left{back.x - arrow.dy * half_width, back.y + arrow.dx * half_width};
    const ViewPoint right{back.x + arrow.dy * half_width, back.y - arrow.dx * half_width};
    svg += "<polygon class=\"arrow\" points=\"" + Pair(tip) + " " + Pair(left) + " " + Pair(right) +
           "\"/>\n";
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
        "<style>.path{fill:none;stroke:#000080;stroke-width:1.5;stroke-linejoin:round}"
        ".dot{fill:#000080}.first{fill:none;stroke:#008000;stroke-width:2}"
        ".last{fill:#c00000}.arrow{fill:#000080}</style>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // An empty shape leaves just the white background; front and back below need at least one
    // point in the path.
    if (!shape.points.empty()) {
        const ShapeView view = ShapeView::Fit(shape.bounds, kWidth, kHeight, kMargin);
        const std::vector<ViewPoint> path = ThinnedPath(shape.points, view);
        svg += "<path class=\"path\" d=\"M";
        for (std::size_t i = 0; i < path.size(); ++i) {
            // Gives "M10,20 L30,40": the M is already written, so the first point gets no letter.
            svg += (i == 0 ? "" : " L") + Pair(path[i]);
        }
        svg += "\"/>\n";
        // Dots are left out where the points lie too close together for them.
        if (RoomForDots(path)) {
            for (const ViewPoint& p : path) {
                svg += "<circle class=\"dot\" cx=\"" + Number(p.x) + "\" cy=\"" + Number(p.y) +
                       "\" r=\"2\"/>\n";
            }
        }
        for (const Arrow& arrow : DirectionArrows(path)) {
            AppendArrow(svg, arrow);
        }
        const ViewPoint& first = path.front();
        const ViewPoint& last = path.back();
        svg += "<circle class=\"first\" cx=\"" + Number(first.x) + "\" cy=\"" + Number(first.y) +
               "\" r=\"6\"/>\n";
        // The square is centred on the last point by going back half its side. Its sides lie 4
        // from the centre, within the ring of radius 6, so both marks show where a path ends at
        // its start.
        svg += "<rect class=\"last\" x=\"" + Number(last.x - 4) + "\" y=\"" + Number(last.y - 4) +
               "\" width=\"8\" height=\"8\"/>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace ase2heat::ui
