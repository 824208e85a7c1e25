// The shape preview's model, shared by both windows and the command line.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "shape.hpp"
#include "shape_svg.hpp"
#include "shape_view.hpp"
#include "test_files.hpp"

namespace ase2heat::ui {
namespace {

TEST(ShapeTest, VertexLinesWithTwoNumbersArePoints) {
    const struct {
        std::string line;
        bool point;
        double x;
        double y;
    } cases[] = {
        {"vert(-29.6063,58.2677,0)", true, -29.6063, 58.2677},
        {"vert(12.0,-3.5,0)", true, 12.0, -3.5},
        {"vert(1.0e+002,7,0)", true, 100, 7},
        {"vert(.5,5.,0)", true, 0.5, 5},
        {"vert(1,2)", true, 1, 2},
        {"vert(5,null_result,0)", false, 0, 0},
        {"vert(null_result,null_result,0)", false, 0, 0},
        {"vert(1,5,2,0)", true, 1, 5},  // x "1,5" was copied as two words' worth
        {"vert( 1,2,0)", false, 0, 0},
        {"vert(1,2,0) ", false, 0, 0},
        {"vert(1;2,0)", false, 0, 0},
        {"vert(0x10,2,0)", false, 0, 0},
        {"VERT(1,2,0)", false, 0, 0},
        {"vert(1,2,0", false, 0, 0},
        {"typed by hand", false, 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<VertexText> vertex = VertexTextOfLine(c.line);
        EXPECT_EQ(vertex.has_value(), c.point) << c.line;
        if (c.point && vertex) {
            const Shape shape = ShapeOfText(c.line);
            ASSERT_EQ(shape.points.size(), 1u) << c.line;
            EXPECT_DOUBLE_EQ(shape.points[0].x, c.x) << c.line;
            EXPECT_DOUBLE_EQ(shape.points[0].y, c.y) << c.line;
        }
    }
}

TEST(ShapeTest, TextLinesBoundsAndLinesNotDrawn) {
    const Shape shape = ShapeOfText(
        "vert(-29.6063,58.2677,0)\r\nvert(12.0,-3.5,0)\r\n\r\nvert(5,null_result,0)\r\n"
        "vert(100,-60.5,0)\nnote\r\n");
    ASSERT_EQ(shape.points.size(), 3u);
    EXPECT_EQ(shape.points[0].line, 1u);
    EXPECT_EQ(shape.points[1].line, 2u);
    EXPECT_EQ(shape.points[2].line, 5u);
    EXPECT_EQ(LineOf(shape, shape.points[2]), "vert(100,-60.5,0)");
    EXPECT_DOUBLE_EQ(shape.bounds.min_x, -29.6063);
    EXPECT_DOUBLE_EQ(shape.bounds.max_x, 100);
    EXPECT_DOUBLE_EQ(shape.bounds.min_y, -60.5);
    EXPECT_DOUBLE_EQ(shape.bounds.max_y, 58.2677);
    EXPECT_EQ(shape.lines_not_drawn, 2u);  // the empty line is not counted
    EXPECT_EQ(ShapeSummary(shape),
              "3 points, x -29.6063 to 100, y -60.5 to 58.2677; 2 lines not drawn, the first "
              "line 4: vert(5,null_result,0)");
    EXPECT_EQ(PointSummary(shape, shape.points[1]), "line 2: x 12.0, y -3.5");
    EXPECT_EQ(ShapeSummary(ShapeOfText("")), "0 points");
}

// A Qt box counts a line break as one character, a Win32 edit control as
// two; both find a point's line from the caret and the caret's line from a
// point.
TEST(ShapeTest, LinesAndBoxPositions) {
    const Shape shape = ShapeOfText("ab\r\n\r\nvert(1,2,0)\r\nlast");
    EXPECT_EQ(BoxPositionOfLine(shape, 3, 1), 4u);
    EXPECT_EQ(BoxPositionOfLine(shape, 3, 2), 6u);
    EXPECT_EQ(BoxPositionOfLine(shape, 4, 1), 16u);
    for (const std::size_t break_size : {1, 2}) {
        for (std::size_t line = 1; line <= 4; ++line) {
            const std::size_t at = BoxPositionOfLine(shape, line, break_size);
            EXPECT_EQ(LineAtBoxPosition(shape, at, break_size), line);
            if (at > 0) {
                EXPECT_EQ(LineAtBoxPosition(shape, at - 1, break_size), line - 1);
            }
        }
    }
    EXPECT_EQ(LineAtBoxPosition(shape, 1000, 1), 4u);
}

// Qt sets the process's locale from the user's; a German one writes 1,5.
TEST(ShapeTest, NumbersReadAlikeInEveryLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no German locale here (scripts/setup makes one)";
    }
    const Shape shape = ShapeOfText("vert(1.5,-2.25,0)\r\nvert(1,5,2,0)\r\n");
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_EQ(shape.points.size(), 2u);
    EXPECT_DOUBLE_EQ(shape.points[0].x, 1.5);
    EXPECT_DOUBLE_EQ(shape.points[0].y, -2.25);
    EXPECT_DOUBLE_EQ(shape.points[1].x, 1);
}

TEST(ShapeViewTest, FitKeepsTheAspectAndCentres) {
    // 200 wide and 50 high into 420 x 420 with a margin of 10: scale 2.
    const ShapeView view = ShapeView::Fit({-100, 0, 100, 50}, 420, 420, 10);
    EXPECT_DOUBLE_EQ(view.scale(), 2);
    const ViewPoint low_left = view.ToView(-100, 0);
    const ViewPoint high_right = view.ToView(100, 50);
    EXPECT_DOUBLE_EQ(low_left.x, 10);
    EXPECT_DOUBLE_EQ(high_right.x, 410);
    // y grows upwards: the higher point is nearer the top.
    EXPECT_DOUBLE_EQ(low_left.y, 260);
    EXPECT_DOUBLE_EQ(high_right.y, 160);
    // A single point sits in the middle.
    const ViewPoint single = ShapeView::Fit({3, 4, 3, 4}, 100, 60, 5).ToView(3, 4);
    EXPECT_DOUBLE_EQ(single.x, 50);
    EXPECT_DOUBLE_EQ(single.y, 30);
}

TEST(ShapeViewTest, ZoomKeepsThePointUnderThePointerAndPanMoves) {
    const ShapeView view = ShapeView::Fit({0, 0, 10, 10}, 100, 100, 0);
    const ViewPoint at{30, 70};
    const ShapeView zoomed = view.ZoomedAbout(2.5, at);
    // The shape point that was under the pointer is there still.
    const double x = (at.x - view.ToView(0, 0).x) / view.scale();
    const double y = (view.ToView(0, 0).y - at.y) / view.scale();
    EXPECT_NEAR(zoomed.ToView(x, y).x, at.x, 1e-9);
    EXPECT_NEAR(zoomed.ToView(x, y).y, at.y, 1e-9);
    EXPECT_DOUBLE_EQ(zoomed.scale(), view.scale() * 2.5);
    const ViewPoint moved = view.Panned(7, -3).ToView(5, 5);
    EXPECT_DOUBLE_EQ(moved.x, view.ToView(5, 5).x + 7);
    EXPECT_DOUBLE_EQ(moved.y, view.ToView(5, 5).y - 3);
}

double DistanceToSegment(ViewPoint p, ViewPoint a, ViewPoint b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t =
        length2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double DistanceToPath(ViewPoint p, const std::vector<ViewPoint>& path) {
    double best = HUGE_VAL;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        best = std::min(best, DistanceToSegment(p, path[i], path[i + 1]));
    }
    return path.size() == 1 ? std::hypot(p.x - path[0].x, p.y - path[0].y) : best;
}

// A spiral of many points in a small view: thinned to far fewer, every
// point of the whole path lies within a pixel of the thinned one, and the
// ends are kept.
TEST(ShapeViewTest, ThinningStaysWithinAPixel) {
    std::vector<ShapePoint> points;
    for (int i = 0; i < 20000; ++i) {
        const double angle = i * 0.002;
        const double radius = 1 + i * 0.0005;
        points.push_back({radius * std::cos(angle), radius * std::sin(angle),
                          static_cast<std::size_t>(i + 1), 0});
    }
    const Bounds bounds{-12, -12, 12, 12};
    const ShapeView view = ShapeView::Fit(bounds, 200, 200, 4);
    const std::vector<ViewPoint> thinned = ThinnedPath(points, view);
    EXPECT_LT(thinned.size(), points.size() / 4);
    EXPECT_EQ(thinned.front().x, view.ToView(points.front()).x);
    EXPECT_EQ(thinned.back().y, view.ToView(points.back()).y);
    for (std::size_t i = 0; i < points.size(); i += 7) {
        ASSERT_LE(DistanceToPath(view.ToView(points[i]), thinned), 1.0) << "point " << i;
    }
    EXPECT_FALSE(RoomForDots(thinned));
    EXPECT_TRUE(RoomForDots(ThinnedPath({points[0], points[5000], points[10000]}, view)));
}

TEST(ShapeViewTest, NearestPointWithinTheRadius) {
    const std::vector<ShapePoint> points = {{0, 0, 1, 0}, {10, 0, 2, 0}, {10, 10, 3, 0}};
    const ShapeView view = ShapeView::Fit({0, 0, 10, 10}, 110, 110, 5);  // 10 px a unit
    EXPECT_EQ(NearestPoint(points, view, view.ToView(9.6, 0.3), 6), 1u);
    EXPECT_EQ(NearestPoint(points, view, view.ToView(10, 9.6), 6), 2u);
    EXPECT_EQ(NearestPoint(points, view, view.ToView(5, 5), 6), std::nullopt);
}

TEST(ShapeViewTest, ArrowsPointAlongLongSegments) {
    const std::vector<ViewPoint> path = {{0, 0}, {100, 0}, {100, 5}, {100, 105}};
    const std::vector<Arrow> arrows = DirectionArrows(path);
    ASSERT_EQ(arrows.size(), 2u);  // the 5-pixel segment carries none
    EXPECT_DOUBLE_EQ(arrows[0].at.x, 50);
    EXPECT_DOUBLE_EQ(arrows[0].dx, 1);
    EXPECT_DOUBLE_EQ(arrows[1].at.y, 55);
    EXPECT_DOUBLE_EQ(arrows[1].dy, 1);
    std::vector<ViewPoint> zigzag;
    for (int i = 0; i < 1000; ++i) {
        zigzag.push_back({i % 2 * 50.0, i * 1.0});
    }
    EXPECT_LE(DirectionArrows(zigzag, 40).size(), 40u);
}

TEST(ShapeSvgTest, ThePathItsMarksAndAnEmptyPicture) {
    const std::string svg =
        ShapeSvg(ShapeOfText("vert(0,0,0)\r\nvert(10,0,0)\r\nvert(10,10,0)\r\n"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<path class=\"path\" d=\"M"), std::string::npos);
    EXPECT_NE(svg.find("<circle class=\"first\""), std::string::npos);
    EXPECT_NE(svg.find("<rect class=\"last\""), std::string::npos);
    EXPECT_NE(svg.find("class=\"arrow\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

    const std::string empty = ShapeSvg(ShapeOfText("nothing to draw\r\n"));
    EXPECT_EQ(empty.find("<path"), std::string::npos);
    EXPECT_EQ(empty.substr(empty.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace ase2heat::ui
