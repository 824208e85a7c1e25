// The shape preview's model, shared by both windows and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "preview_design.hpp"
#include "preview_picture.hpp"
#include "preview_window_design.hpp"
#include "shape.hpp"
#include "shape_svg.hpp"
#include "shape_view.hpp"
#include "test_files.hpp"

namespace ase2heat::shape {
namespace {

// A picture of points made as a window makes it, collected, with what it
// kept (see PicturePoints::AddTo).
struct MadePicture {
    PreviewPicture picture;
    std::shared_ptr<const KeptPoints> kept;
};
MadePicture PictureOf(const PicturePoints& points, const ViewRect& area, double pixel_ratio,
                      const std::atomic<bool>& cancel) {
    MadePicture made;
    PictureCollector collector(made.picture);
    PictureBuilder builder(points.view(), area, pixel_ratio, collector);
    made.kept = points.AddTo(builder, cancel);
    return made;
}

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

// A CR that ends no line (no LF after it) is no line break of the text:
// a box that shows such a line as one (a Win32 edit control) has one line
// there, and it is no vertex line, however it starts, so it is counted
// among the lines not drawn rather than drawn as its first vertex.
TEST(ShapeTest, ALineWithACrInsideDrawsNothingAndIsCounted) {
    const Shape shape =
        ShapeOfText("vert(1,1,0)\rvert(5,1,0)\rvert(5,4,0)\r\nvert(1,4,0)\r\nvert(2,2,0)\r\r\n");
    ASSERT_EQ(shape.points.size(), 1u);
    EXPECT_EQ(shape.points[0].line, 2u);
    EXPECT_EQ(shape.lines_not_drawn, 2u);
    EXPECT_EQ(shape.first_not_drawn_line, 1u);
}

// A reading of a shape stops when it is cancelled, so a window that goes
// (or a box that changes) while a large box is read does not wait for the
// whole of it; one not cancelled reads the whole text.
TEST(ShapeTest, AReadingStopsWhenCancelled) {
    std::string text;
    for (int i = 0; i < 400000; ++i) {
        text += "vert(" + std::to_string(i) + ",1,0)\r\n";
    }
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(ShapeOfText(text, cancelled), std::nullopt);
    const std::atomic<bool> cancel{false};
    const std::optional<Shape> shape = ShapeOfText(text, cancel);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->points.size(), 400000u);
    EXPECT_EQ(shape->points.back().x, 399999);
}

// A line of megabytes is cut to what a status line can show before the
// text is made, so a window never measures the whole of it to elide it; the
// cut is marked.
TEST(ShapeTest, SummariesCutLongLinesToWhatTheStatusShows) {
    std::string long_line;
    for (int i = 0; i < 700000; ++i) {
        long_line += "ab ";
    }
    const Shape shape = ShapeOfText("vert(0,0,0)\n" + long_line + "\nvert(1,1,0)\n");
    ASSERT_EQ(shape.lines_not_drawn, 1u);
    const std::string summary = ShapeSummary(shape);
    const std::string head = "2 points, x 0 to 1, y 0 to 1; 1 line not drawn, the first line 2: ";
    ASSERT_EQ(summary.substr(0, head.size()), head);
    EXPECT_LE(summary.size(), head.size() + kMostShownLineBytes + 3);
    EXPECT_EQ(summary.substr(head.size()), long_line.substr(0, kMostShownLineBytes) + "...");

    const std::string digits = std::string(kMostShownLineBytes * 3, '0') + "7";
    const Shape wide = ShapeOfText("vert(" + digits + ",2,0)\n");
    ASSERT_EQ(wide.points.size(), 1u);
    const std::string point = PointSummary(wide, wide.points[0]);
    EXPECT_EQ(point, "line 1: x " + digits.substr(0, kMostShownLineBytes) + "..., y 2");
}

// Only finite numbers make points: std::from_chars reads "inf", "nan" and
// "infinity" too, which would put nothing or everything at one spot.
TEST(ShapeTest, NonFiniteNumbersDrawNothing) {
    const Shape shape = ShapeOfText(
        "vert(0,0,0)\r\nvert(nan,1,0)\r\nvert(2,0,0)\r\nvert(inf,1,0)\r\nvert(1,-inf,0)\r\n"
        "vert(-nan,2,0)\r\nvert(infinity,3,0)\r\nvert(1,NAN,0)\r\nvert(1e999,1,0)\r\n");
    ASSERT_EQ(shape.points.size(), 2u);
    EXPECT_EQ(shape.points[1].line, 3u);
    EXPECT_EQ(shape.lines_not_drawn, 7u);
    EXPECT_EQ(shape.first_not_drawn_line, 2u);
    EXPECT_EQ(shape.first_not_drawn_text, "vert(nan,1,0)");
    EXPECT_DOUBLE_EQ(shape.bounds.max_x, 2);
    for (const char* text : {"vert(inf,0,0)\r\nvert(0,0,0)\r\nvert(1,1,0)\r\n",
                             "vert(0,0,0)\r\nvert(nan,1,0)\r\nvert(2,0,0)\r\n"}) {
        const std::string svg = ShapeSvg(ShapeOfText(text));
        EXPECT_EQ(svg.find("nan"), std::string::npos) << text;
        EXPECT_EQ(svg.find("inf"), std::string::npos) << text;
    }
}

// Finite numbers as a line may write them: a leading plus, and numbers too
// small for a double, which are as near zero as makes none; an overflow or
// a doubled sign is no number.
TEST(ShapeTest, PlusSignsAndUnderflowAreNumbers) {
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const struct {
        std::string text;
        std::optional<std::pair<double, double>> point;
    } cases[] = {
        {"vert(+1,1,0)", std::pair{1.0, 1.0}},
        {"vert(1,+2.5e1,0)", std::pair{1.0, 25.0}},
        {"vert(1e-400,5,0)", std::pair{0.0, 5.0}},
        {"vert(-1e-400,5,0)", std::pair{-0.0, 5.0}},
        {"vert(" + tiny + ",2,0)", std::pair{0.0, 2.0}},
        {"vert(1,+1000e-1000,0)", std::pair{1.0, 0.0}},
        {"vert(+-1,1,0)", std::nullopt},
        {"vert(++1,1,0)", std::nullopt},
        {"vert(+,1,0)", std::nullopt},
        {"vert(1e400,1,0)", std::nullopt},
        {"vert(0.1e310,1,0)", std::nullopt},
        {"vert(0.001e310,1,0)", std::pair{1e307, 1.0}},
        {"vert(+inf,1,0)", std::nullopt},
        {"vert(+nan,1,0)", std::nullopt},
    };
    for (const auto& c : cases) {
        const Shape shape = ShapeOfText(c.text);
        if (!c.point) {
            EXPECT_TRUE(shape.points.empty()) << c.text;
            EXPECT_EQ(shape.lines_not_drawn, 1u) << c.text;
            continue;
        }
        ASSERT_EQ(shape.points.size(), 1u) << c.text;
        EXPECT_EQ(shape.points[0].x, c.point->first) << c.text;
        EXPECT_EQ(std::signbit(shape.points[0].x), std::signbit(c.point->first)) << c.text;
        EXPECT_EQ(shape.points[0].y, c.point->second) << c.text;
    }
}

// The bounds start at the first point, not at the origin.
TEST(ShapeTest, BoundsOfAShapeAwayFromTheOrigin) {
    const struct {
        const char* text;
        Bounds bounds;
    } cases[] = {
        {"vert(100,200,0)\r\nvert(110,250,0)\r\n", {100, 200, 110, 250}},
        {"vert(-5,-7,0)\r\nvert(-3,-6,0)\r\n", {-5, -7, -3, -6}},
        {"vert(-5,7,0)\r\nvert(-3,6,0)\r\n", {-5, 6, -3, 7}},
    };
    for (const auto& c : cases) {
        const Bounds b = ShapeOfText(c.text).bounds;
        EXPECT_EQ(b.min_x, c.bounds.min_x) << c.text;
        EXPECT_EQ(b.min_y, c.bounds.min_y) << c.text;
        EXPECT_EQ(b.max_x, c.bounds.max_x) << c.text;
        EXPECT_EQ(b.max_y, c.bounds.max_y) << c.text;
    }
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
    // The shape point that was under the pointer is there still: 10 pixels
    // a unit, so (3, 3); the view's units are 2.5 times as long.
    EXPECT_NEAR(zoomed.ToView(3, 3).x, at.x, 1e-9);
    EXPECT_NEAR(zoomed.ToView(3, 3).y, at.y, 1e-9);
    EXPECT_NEAR(zoomed.ToView(5, 3).x - zoomed.ToView(3, 3).x, 2 * 10 * 2.5, 1e-9);
    const ViewPoint moved = view.Panned(7, -3).ToView(5, 5);
    EXPECT_DOUBLE_EQ(moved.x, view.ToView(5, 5).x + 7);
    EXPECT_DOUBLE_EQ(moved.y, view.ToView(5, 5).y - 3);
}

// A picture drawn in one view is placed in another of the same shape by a
// scale and a shift, as a window shows the last picture while the next is
// drawn.
TEST(ShapeViewTest, MappingBetweenViews) {
    const ShapeView fitted = ShapeView::Fit({-3, 2, 40, 9}, 300, 200, 16);
    const ShapeView moved = fitted.ZoomedAbout(3.5, {40, 70}).Panned(-12, 7);
    const std::optional<ShapeView::Mapping> mapping = moved.MappingFrom(fitted);
    ASSERT_TRUE(mapping);
    for (const auto& [x, y] : {std::pair{-3.0, 2.0}, std::pair{40.0, 9.0}, std::pair{5.0, 6.0}}) {
        EXPECT_NEAR(moved.ToView(x, y).x, mapping->scale * fitted.ToView(x, y).x + mapping->dx,
                    1e-9);
        EXPECT_NEAR(moved.ToView(x, y).y, mapping->scale * fitted.ToView(x, y).y + mapping->dy,
                    1e-9);
    }
    EXPECT_FALSE(ShapeView::Fit({0, 0, 1, 1}, 300, 200, 16).MappingFrom(fitted));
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

// The path a picture draws, its pieces joined where they follow on.
std::vector<ViewPoint> Joined(const PreviewPicture& picture) {
    std::vector<ViewPoint> path;
    for (const auto& piece : picture.pieces) {
        const bool follows =
            !path.empty() && path.back().x == piece.front().x && path.back().y == piece.front().y;
        path.insert(path.end(), piece.begin() + (follows ? 1 : 0), piece.end());
    }
    return path;
}

// A spiral of many points in a small view: thinned to far fewer, every
// point of the whole path lies within a pixel of the thinned one, and the
// ends are kept; its vertices run together, so it has no dots.
TEST(PreviewPictureTest, ThinningStaysWithinAPixel) {
    std::vector<ShapePoint> points;
    for (int i = 0; i < 20000; ++i) {
        const double angle = i * 0.002;
        const double radius = 1 + i * 0.0005;
        points.push_back({radius * std::cos(angle), radius * std::sin(angle),
                          static_cast<std::size_t>(i + 1), 0});
    }
    const Bounds bounds{-12, -12, 12, 12};
    const ShapeView view = ShapeView::Fit(bounds, 200, 200, 4);
    const PreviewPicture picture = PictureOf(points, view, {0, 0, 200, 200}, std::nullopt);
    const std::vector<ViewPoint> thinned = Joined(picture);
    EXPECT_LT(thinned.size(), points.size() / 4);
    EXPECT_EQ(thinned.front().x, view.ToView(points.front()).x);
    EXPECT_EQ(thinned.back().y, view.ToView(points.back()).y);
    for (std::size_t i = 0; i < points.size(); i += 7) {
        ASSERT_LE(DistanceToPath(view.ToView(points[i]), thinned), 1.0) << "point " << i;
    }
    for (const auto& piece : picture.pieces) {
        EXPECT_LE(piece.size(), PictureBuilder::kMostPiecePoints);
    }
    EXPECT_TRUE(picture.dots.empty());
    EXPECT_EQ(
        PictureOf({points[0], points[5000], points[10000]}, view, {0, 0, 200, 200}, std::nullopt)
            .dots.size(),
        3u);
}

// A picture keeps few of a dense shape's points; a pan, at the same scale,
// is drawn from those alone and is the picture all the points draw. Another
// scale or shape draws from the shape's own points, and a shape whose
// points are mostly kept keeps nothing for later.
TEST(PreviewPictureTest, APanIsDrawnFromThePointsKept) {
    std::string text;
    for (int i = 0; i < 40000; ++i) {
        const double angle = i * 0.0002;
        text += "vert(" + std::to_string(100 * std::cos(angle) + std::sin(i * 0.03)) + "," +
                std::to_string(60 * std::sin(angle)) + ",0)\r\n";
    }
    const auto shape = std::make_shared<const Shape>(ShapeOfText(text));
    const ViewRect area{0, 0, 400, 300};
    const ShapeView fitted = ShapeView::Fit(shape->bounds, 400, 300, 16);
    const std::atomic<bool> go(false);
    const MadePicture first = PictureOf(PicturePoints(shape, fitted, nullptr), area, 1, go);
    ASSERT_NE(first.kept, nullptr);
    EXPECT_LT(first.kept->points.size(), shape->points.size() / 10);

    for (const ShapeView& panned : {fitted.Panned(37, -12), fitted.Panned(-250.5, 80.25)}) {
        const PicturePoints from_kept(shape, panned, first.kept);
        EXPECT_EQ(from_kept.size(), first.kept->points.size());
        const MadePicture pan = PictureOf(from_kept, area, 1, go);
        EXPECT_EQ(pan.kept, first.kept);
        const PreviewPicture all = PictureOf(shape->points, panned, area, std::nullopt);
        EXPECT_EQ(Joined(pan.picture).size(), Joined(all).size());
        for (const ViewPoint& p : Joined(all)) {
            ASSERT_LE(DistanceToPath(p, Joined(pan.picture)), 1e-6);
        }
        EXPECT_EQ(pan.picture.dots.size(), all.dots.size());
        EXPECT_EQ(pan.picture.arrows.size(), all.arrows.size());
        ASSERT_EQ(pan.picture.first.has_value(), all.first.has_value());
        ASSERT_EQ(pan.picture.last.has_value(), all.last.has_value());
        if (all.last) {
            EXPECT_EQ(pan.picture.last->x, all.last->x);
        }
    }

    const ShapeView zoomed = fitted.ZoomedAbout(2, {200, 150});
    EXPECT_EQ(PicturePoints(shape, zoomed, first.kept).size(), shape->points.size());
    const auto same_text = std::make_shared<const Shape>(ShapeOfText(text));
    EXPECT_EQ(PicturePoints(same_text, fitted, first.kept).size(), shape->points.size());

    std::string scattered;
    for (int i = 0; i < 1000; ++i) {
        scattered += "vert(" + std::to_string(i * 7919 % 1000) + "," + std::to_string(i) + ",0)\n";
    }
    const auto random = std::make_shared<const Shape>(ShapeOfText(scattered));
    const ShapeView random_view = ShapeView::Fit(random->bounds, 400, 300, 16);
    EXPECT_EQ(PictureOf(PicturePoints(random, random_view, nullptr), area, 1, go).kept, nullptr);
}

// The last picture stands in for the next while it is drawn: mapped for a
// pan or zoom of its shape, as it is for an edit in the same view, and not
// at all for another shape in another view (a new file).
TEST(PreviewPictureTest, TheLastPictureStandsInOnlyForItsShapeOrItsView) {
    const std::string square_text = "vert(0,0,0)\nvert(10,0,0)\nvert(10,10,0)\nvert(0,10,0)\n";
    const auto square = std::make_shared<const Shape>(ShapeOfText(square_text));
    const auto edited = std::make_shared<const Shape>(ShapeOfText(square_text + "vert(3,3,0)\n"));
    const auto far =
        std::make_shared<const Shape>(ShapeOfText("vert(500,500,0)\nvert(900,700,0)\n"));
    const ShapeView fitted = ShapeView::Fit(square->bounds, 200, 200, 16);
    const ShapeView panned = fitted.Panned(10, -4);
    const ShapeView far_view = ShapeView::Fit(far->bounds, 200, 200, 16);

    const auto pan = StandInMapping(square, fitted, square, panned);
    ASSERT_TRUE(pan.has_value());
    EXPECT_EQ(pan->scale, 1);
    EXPECT_EQ(pan->dx, 10);
    EXPECT_EQ(pan->dy, -4);
    const auto edit = StandInMapping(square, fitted, edited, fitted);
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(edit->scale, 1);
    EXPECT_EQ(edit->dx, 0);
    EXPECT_FALSE(StandInMapping(square, fitted, far, far_view).has_value());
    EXPECT_FALSE(StandInMapping(square, fitted, edited, panned).has_value());
}

// Dots only where a vertex stands apart, whatever the average spacing: a
// knot of points keeps none, a long open stretch keeps its own, and a
// repeated vertex (a closed shape) is one dot.
TEST(PreviewPictureTest, DotsOnlyWhereTheyCanBeToldApart) {
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text +=
            "vert(" + std::to_string(i % 7 * 0.3) + "," + std::to_string(i % 5 * 0.3) + ",0)\r\n";
    }
    for (const char* far :
         {"vert(100,0,0)", "vert(100,100,0)", "vert(0,100,0)", "vert(50,50,0)", "vert(100,0,0)"}) {
        text += std::string(far) + "\r\n";
    }
    const Shape shape = ShapeOfText(text);
    const ShapeView view = ShapeView::Fit(shape.bounds, 400, 400, 16);
    const PreviewPicture picture = PictureOf(shape.points, view, {0, 0, 400, 400}, std::nullopt);
    ASSERT_EQ(picture.dots.size(), 4u);
    for (const ViewPoint& dot : picture.dots) {
        EXPECT_GT(std::hypot(dot.x - view.ToView(0, 0).x, dot.y - view.ToView(0, 0).y), 100);
    }
    const std::string svg = ShapeSvg(shape);
    std::size_t dots = 0;
    for (std::size_t at = svg.find("class=\"dot\""); at != std::string::npos;
         at = svg.find("class=\"dot\"", at + 1)) {
        ++dots;
    }
    EXPECT_EQ(dots, 4u);
}

// However deep the zoom, what is drawn lies in the area (a toolkit is never
// handed a coordinate past its range), and the path still crosses it where
// it should: here the square's bottom edge, through the pointer.
TEST(PreviewPictureTest, CutToTheAreaAtAnyZoom) {
    const Shape square =
        ShapeOfText("vert(0,0,0)\r\nvert(10,0,0)\r\nvert(10,10,0)\r\nvert(0,10,0)\r\n");
    const ViewRect area{0, 0, 400, 300};
    ShapeView view = ShapeView::Fit(square.bounds, 400, 300, 16);
    const ViewPoint at = view.ToView(4, 0);
    for (int notch = 0; notch < 200; ++notch) {
        view = view.ZoomedAbout(ui::preview::kZoomStep, at);
        const PreviewPicture picture = PictureOf(square.points, view, area, 2);
        ASSERT_FALSE(picture.pieces.empty()) << notch;
        for (const auto& piece : picture.pieces) {
            for (const ViewPoint& p : piece) {
                ASSERT_TRUE(p.x >= -2.001 && p.x <= 402.001 && p.y >= -2.001 && p.y <= 302.001)
                    << notch << ": " << p.x << "," << p.y;
            }
        }
        for (const ViewPoint& p : picture.dots) {
            ASSERT_TRUE(p.x >= 0 && p.x <= 400 && p.y >= 0 && p.y <= 300) << notch;
        }
        if (notch > 60) {
            // Only the bottom edge shows, straight across the pointer's row.
            ASSERT_EQ(picture.pieces.size(), 1u) << notch;
            EXPECT_NEAR(picture.pieces[0].front().y, at.y, 1e-6);
            EXPECT_NEAR(picture.pieces[0].back().y, at.y, 1e-6);
            EXPECT_LE(picture.pieces[0].front().x, 0);
            EXPECT_GE(picture.pieces[0].back().x, 400);
            EXPECT_FALSE(picture.first || picture.last || picture.highlight) << notch;
            EXPECT_LE(picture.arrows.size(), 1u);
        }
    }
}

// A view kept from a small shape sees a point far past the range its pixels
// reach (1e306 at some hundred pixels a unit): the segments to and from it
// still leave and re-enter the area along their true direction, and no
// infinite or undefined number reaches the picture.
TEST(PreviewPictureTest, SegmentsToPointsPastThePixelRangeAreDrawn) {
    const Shape small = ShapeOfText("vert(0,0,0)\r\nvert(2,1,0)\r\nvert(1,2,0)\r\n");
    const ShapeView view = ShapeView::Fit(small.bounds, 400, 300, 16);
    const Shape far =
        ShapeOfText("vert(0,0,0)\r\nvert(2,1,0)\r\nvert(1e306,1e306,0)\r\nvert(1,2,0)\r\n");
    ASSERT_EQ(far.points.size(), 4u);
    const ViewRect area{0, 0, 400, 300};
    const PreviewPicture picture = PictureOf(far.points, view, area, 3);
    const auto inside = [](ViewPoint p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= -2.001 && p.x <= 402.001 &&
               p.y >= -2.001 && p.y <= 302.001;
    };
    std::vector<ViewPoint> ends;
    for (const auto& piece : picture.pieces) {
        for (const ViewPoint& p : piece) {
            ASSERT_TRUE(inside(p)) << p.x << "," << p.y;
        }
        ends.push_back(piece.front());
        ends.push_back(piece.back());
    }
    for (const auto& head : picture.arrows) {
        for (const ViewPoint& p : head) {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
    }
    const ViewPoint b = view.ToView(2, 1);
    const ViewPoint d = view.ToView(1, 2);
    // Away to the upper right from (2,1), back from there to (1,2): the far
    // point lies on the diagonal, so both segments run at 45 degrees.
    const auto on_diagonal_from = [&](ViewPoint from) {
        return std::any_of(ends.begin(), ends.end(), [&](ViewPoint e) {
            return (e.x >= 398 || e.y <= 2) && e.x > from.x &&
                   std::abs((e.x - from.x) + (e.y - from.y)) < 1e-6;
        });
    };
    EXPECT_TRUE(on_diagonal_from(b));
    EXPECT_TRUE(on_diagonal_from(d));
    EXPECT_TRUE(std::any_of(ends.begin(), ends.end(), [&](ViewPoint e) {
        return std::abs(e.x - d.x) < 1e-9 && std::abs(e.y - d.y) < 1e-9;
    }));
    ASSERT_TRUE(picture.first && picture.last && picture.highlight);
    EXPECT_NEAR(picture.last->x, d.x, 1e-9);
    EXPECT_NEAR(picture.last->y, d.y, 1e-9);
    for (const ViewPoint& p : picture.dots) {
        EXPECT_TRUE(inside(p));
    }
}

TEST(ShapeViewTest, NearestPointWithinTheRadius) {
    const std::vector<ShapePoint> points = {{0, 0, 1, 0}, {10, 0, 2, 0}, {10, 10, 3, 0}};
    const ShapeView view = ShapeView::Fit({0, 0, 10, 10}, 110, 110, 5);  // 10 px a unit
    EXPECT_EQ(NearestPoint(points, view, view.ToView(9.6, 0.3), 6), 1u);
    EXPECT_EQ(NearestPoint(points, view, view.ToView(10, 9.6), 6), 2u);
    EXPECT_EQ(NearestPoint(points, view, view.ToView(5, 5), 6), std::nullopt);
}

// The rule: the nearest point within the radius, one exactly at the radius
// included; of points equally near, the first, so that a closed shape's
// repeated first vertex picks the shape's first line.
TEST(ShapeViewTest, NearestPointTiesAndTheEdgeOfTheReach) {
    const std::vector<ShapePoint> points = {{0, 0, 1, 0}, {10, 0, 2, 0}, {0, 0, 3, 0}};
    const ShapeView view = ShapeView::Fit({0, 0, 10, 10}, 110, 110, 5);  // 10 px a unit
    const ViewPoint first = view.ToView(0, 0);
    EXPECT_EQ(NearestPoint(points, view, first, 6), 0u);
    EXPECT_EQ(NearestPoint(points, view, {first.x + 6, first.y}, 6), 0u);
    EXPECT_EQ(NearestPoint(points, view, {first.x, first.y - 6}, 6), 0u);
    EXPECT_EQ(NearestPoint(points, view, {first.x + 6.001, first.y}, 6), std::nullopt);
    // Halfway between two points, the earlier one.
    const std::vector<ShapePoint> pair = {{0, 0, 1, 0}, {1, 0, 2, 0}};
    EXPECT_EQ(NearestPoint(pair, view, view.ToView(0.5, 0), 6), 0u);
    EXPECT_EQ(NearestPoint(pair, view, view.ToView(0.51, 0), 6), 1u);
}

// The points of a shape made from text with these numbers.
Shape ShapeOfPoints(const std::vector<std::pair<double, double>>& points) {
    std::string text;
    for (const auto& [x, y] : points) {
        char number[64];
        text += "vert(";
        text.append(number, std::to_chars(number, number + sizeof number, x).ptr);
        text += ",";
        text.append(number, std::to_chars(number, number + sizeof number, y).ptr);
        text += ",0)\r\n";
    }
    return ShapeOfText(text);
}

// The shape's index finds the point under the pointer among the points
// near it and answers exactly as a search of every point does, in every
// view: fitted, zoomed far in and far out, panned away, with repeated
// points (the first wins), points on one line, and a radius that takes in
// the whole shape.
TEST(ShapeViewTest, TheIndexAnswersAsASearchOfEveryPoint) {
    std::uint64_t seed = 7;
    const auto random = [&seed] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    std::vector<std::pair<double, double>> scattered;
    std::vector<std::pair<double, double>> track;
    std::vector<std::pair<double, double>> flat;
    for (int i = 0; i < 3000; ++i) {
        scattered.emplace_back(std::round(random() * 200) - 100, std::round(random() * 120));
        const double t = 6.2831853 * i / 3000;
        track.emplace_back(1000 * std::cos(t) + 5e6, 600 * std::sin(t) + 3e6);
        flat.emplace_back(i % 500, 4);
    }
    for (const auto& points : {scattered, track, flat, {{2.0, 3.0}}}) {
        const Shape shape = ShapeOfPoints(points);
        const ShapeView fitted = ShapeView::Fit(shape.bounds, 480, 400, 16);
        const ViewPoint middle{240, 200};
        const ShapeView views[] = {fitted, fitted.ZoomedAbout(std::pow(1.25, 30), middle),
                                   fitted.ZoomedAbout(std::pow(1.25, -30), middle),
                                   fitted.Panned(900, -700)};
        for (const ShapeView& view : views) {
            for (int q = 0; q < 300; ++q) {
                // At points, near them and anywhere around the picture.
                const ShapePoint& p = shape.points[q % shape.points.size()];
                const ViewPoint on = view.ToView(p);
                const ViewPoint at =
                    q % 3 == 0   ? on
                    : q % 3 == 1 ? ViewPoint{on.x + random() * 8 - 4, on.y + random() * 8 - 4}
                                 : ViewPoint{random() * 700 - 100, random() * 600 - 100};
                for (const double radius : {6.0, 1e9}) {
                    ASSERT_EQ(shape.index.Nearest(shape.points, view, at, radius),
                              NearestPoint(shape.points, view, at, radius))
                        << points.size() << " points, at " << at.x << "," << at.y << ", radius "
                        << radius;
                }
            }
        }
    }
}

// Points on one line make a grid of one row (or column) of cells, and a
// view zoomed far out makes each cell a speck: the search goes out many
// rings, of which only a cell or two lie in the grid. It looks at those
// alone, and never at more cells than the shape has points (where the
// rings within reach hold more, as they do when any shape is seen as a
// speck, it measures every point instead), and answers as a search of
// every point.
TEST(ShapeViewTest, TheIndexGoesThroughNoMoreCellsThanPoints) {
    constexpr int kPoints = 20000;
    std::vector<std::pair<double, double>> across;
    std::vector<std::pair<double, double>> up;
    std::vector<std::pair<double, double>> square;
    for (int i = 0; i < kPoints; ++i) {
        across.emplace_back(i, 7);
        up.emplace_back(-3, i);
        square.emplace_back(i % 141, i / 141);
    }
    for (const auto& points : {across, up, square}) {
        const Shape shape = ShapeOfPoints(points);
        const ShapeView fitted = ShapeView::Fit(shape.bounds, 480, 400, 16);
        for (const int notches : {0, -10, -20, -40}) {
            const ShapeView view = fitted.ZoomedAbout(std::pow(1.25, notches), {240, 200});
            for (const ViewPoint at : {ViewPoint{240, 200}, ViewPoint{243, 197}, ViewPoint{0, 0},
                                       view.ToView(shape.points.back())}) {
                PointIndex::Searched searched;
                ASSERT_EQ(shape.index.Nearest(shape.points, view, at, 6, &searched),
                          NearestPoint(shape.points, view, at, 6));
                EXPECT_LE(searched.cells, shape.points.size())
                    << points.front().first << "," << points.front().second << " first, zoomed "
                    << notches << " notches, at " << at.x << "," << at.y;
            }
        }
    }
}

// Where cells are smaller than the pick radius, a point several rings out
// is still within reach: a point r rings out is at least r - 1 cells' sides
// away, and the search goes out until that passes the radius. Points on a
// square's edges, a cell apart, and one inside: picked from the pointer
// across every gap that leaves within the radius, in each direction.
TEST(ShapeViewTest, TheIndexReachesEveryRingWithinTheRadius) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 100; ++i) {
        points.emplace_back(i * 0.2, 0);
        points.emplace_back(i * 0.2, 20);
        points.emplace_back(0, i * 0.2);
        points.emplace_back(20, i * 0.2);
    }
    const std::size_t inside = points.size();
    points.emplace_back(10.05, 10.05);
    const Shape shape = ShapeOfPoints(points);
    const ShapeView fitted = ShapeView::Fit(shape.bounds, 480, 400, 16);
    constexpr double kRadius = 6;
    int picked = 0;
    // About one cell a point: some 20 cells a side, each about a unit.
    for (const double pixels_a_unit : {1.3, 2.5, 3.1, 4.4, 5.9}) {
        const ShapeView view = fitted.ZoomedAbout(
            pixels_a_unit / (fitted.ToView(1, 0).x - fitted.ToView(0, 0).x), {240, 200});
        const ViewPoint on = view.ToView(shape.points[inside]);
        for (const double gap : {0.9, 0.99}) {
            for (const auto& [dx, dy] : {std::pair{-1.0, 0.0},
                                         {1.0, 0.0},
                                         {0.0, 1.0},
                                         {0.0, -1.0},
                                         {0.7, 0.7},
                                         {-0.7, -0.7}}) {
                const ViewPoint at{on.x + dx * gap * kRadius, on.y + dy * gap * kRadius};
                const auto nearest = shape.index.Nearest(shape.points, view, at, kRadius);
                ASSERT_EQ(nearest, NearestPoint(shape.points, view, at, kRadius))
                    << pixels_a_unit << " px a unit, " << gap << " of the radius toward " << dx
                    << "," << dy;
                picked += nearest == inside;
            }
        }
    }
    EXPECT_EQ(picked, 5 * 2 * 6);  // every pick finds the point inside
}

// Of two points in cells of their own equally near the pointer, the index
// too picks the first, whichever cell it measures first.
TEST(ShapeViewTest, TheIndexPicksTheFirstOfPointsEquallyNear) {
    const Shape shape = ShapeOfPoints({{0, 0}, {4, 0}, {2, 8}, {2, -8}, {0, 8}, {4, -8}});
    const ShapeView view = ShapeView::Fit(shape.bounds, 160, 160, 0);  // 10 px a unit
    const ViewPoint a = view.ToView(shape.points[0]);
    const ViewPoint b = view.ToView(shape.points[1]);
    const ViewPoint between{(a.x + b.x) / 2, (a.y + b.y) / 2};
    ASSERT_EQ(between.x - b.x, a.x - between.x);  // equally near, exactly
    EXPECT_EQ(shape.index.Nearest(shape.points, view, between, 30), 0u);
    EXPECT_EQ(NearestPoint(shape.points, view, between, 30), 0u);
}

const double kMost = std::numeric_limits<double>::max();
const double kLeast = std::numeric_limits<double>::denorm_min();

// Shapes at the ends of the range of doubles.
const std::vector<std::pair<double, double>> kExtremeShapes[] = {
    {{1e308, 0}, {-1e308, 1}, {0, 0}},
    {{kMost, -kMost}, {-kMost, kMost}, {0, 0}},
    {{4.9e-324, 0}, {1e-308, 0}},
    {{0, 0}, {kLeast, kLeast}},
    {{kLeast, 0}, {3 * kLeast, 0}, {2 * kLeast, kLeast}},
    {{1e300, -1e300}, {1e300 + 1e285, -1e300}, {1e300, -1e300 + 1e285}},
    {{-kMost, 5}, {-kMost, 5 + 1e-12}},
};

struct ViewBox {
    double left = HUGE_VAL;
    double top = HUGE_VAL;
    double right = -HUGE_VAL;
    double bottom = -HUGE_VAL;
    bool finite = true;
};

ViewBox BoxOf(const Shape& shape, const ShapeView& view) {
    ViewBox box;
    for (const ShapePoint& p : shape.points) {
        const ViewPoint v = view.ToView(p);
        box.finite = box.finite && std::isfinite(v.x) && std::isfinite(v.y);
        box.left = std::min(box.left, v.x);
        box.right = std::max(box.right, v.x);
        box.top = std::min(box.top, v.y);
        box.bottom = std::max(box.bottom, v.y);
    }
    return box;
}

// Any finite points fit: the shape fills the room between the margins in
// one direction, centred in both, its points where they belong.
TEST(ShapeViewTest, FitsAnyFiniteNumbers) {
    for (const auto& points : kExtremeShapes) {
        const Shape shape = ShapeOfPoints(points);
        ASSERT_EQ(shape.points.size(), points.size());
        const ShapeView view = ShapeView::Fit(shape.bounds, 800, 600, 16);
        const ViewBox box = BoxOf(shape, view);
        const std::string name =
            std::to_string(points[0].first) + " ... " + std::to_string(points[1].first);
        ASSERT_TRUE(box.finite) << name;
        EXPECT_NEAR((box.left + box.right) / 2, 400, 1e-6) << name;
        EXPECT_NEAR((box.top + box.bottom) / 2, 300, 1e-6) << name;
        EXPECT_TRUE(std::abs(box.right - box.left - 768) < 1e-6 ||
                    std::abs(box.bottom - box.top - 568) < 1e-6)
            << name << ": " << box.left << " " << box.top << " " << box.right << " " << box.bottom;
        EXPECT_LE(box.right - box.left, 768 + 1e-6) << name;
        EXPECT_LE(box.bottom - box.top, 568 + 1e-6) << name;
    }
    // Three denormals one, two and three steps from zero stand evenly apart.
    const Shape steps = ShapeOfPoints({{kLeast, 0}, {3 * kLeast, 0}, {2 * kLeast, 0}});
    const ShapeView view = ShapeView::Fit(steps.bounds, 800, 600, 16);
    EXPECT_NEAR(view.ToView(steps.points[0]).x, 16, 1e-9);
    EXPECT_NEAR(view.ToView(steps.points[1]).x, 784, 1e-9);
    EXPECT_NEAR(view.ToView(steps.points[2]).x, 400, 1e-9);
}

// Zooming as far in as the wheel goes, then as far out, leaves a view that
// zooms back: never an infinite or zero scale that sticks.
TEST(ShapeViewTest, ZoomAlwaysRecovers) {
    for (const auto& points : kExtremeShapes) {
        const Shape shape = ShapeOfPoints(points);
        ShapeView view = ShapeView::Fit(shape.bounds, 800, 600, 16);
        const std::string name = std::to_string(points[0].first);
        const ViewPoint at{300, 200};
        for (int i = 0; i < 5000; ++i) {
            view = view.ZoomedAbout(ui::preview::kZoomStep, at);
        }
        ASSERT_TRUE(BoxOf(shape, view).finite) << name;
        for (int i = 0; i < 10000; ++i) {
            view = view.ZoomedAbout(1 / ui::preview::kZoomStep, at);
        }
        const ViewBox out = BoxOf(shape, view);
        ASSERT_TRUE(out.finite) << name;
        EXPECT_LT(out.right - out.left, 768) << name;
        EXPECT_LT(out.bottom - out.top, 568) << name;
        for (int i = 0; i < 40; ++i) {
            view = view.ZoomedAbout(ui::preview::kZoomStep, at);
        }
        const ViewBox back = BoxOf(shape, view);
        ASSERT_TRUE(back.finite) << name;
        EXPECT_GT(std::max(back.right - back.left, back.bottom - back.top),
                  std::max(out.right - out.left, out.bottom - out.top) * 1000)
            << name;
    }
}

// Two knots of close points a unit apart, seen where a unit is `apart`
// pixels: a pan from one knot to the other (or back) puts the knot first
// seen far past where a double holds a point to the pixel, and the points
// kept there must still be those a picture of all the points keeps.
TEST(PreviewPictureTest, APanFarAwayKeepsWhatAllThePointsKeep) {
    struct Case {
        double apart;
        bool to_second;
    };
    for (const Case& c : {Case{1e6, true}, Case{1e12, true}, Case{1e14, true}, Case{1e14, false},
                          Case{1e15, true}}) {
        const std::string name = std::to_string(c.apart) + (c.to_second ? " on" : " back");
        std::vector<std::pair<double, double>> knots;
        for (const double start : {0.0, 1.0}) {
            // A zigzag that drifts 0.05 of a pixel a point.
            const double step = 0.15 / c.apart;
            double x = start;
            double y = 0.5;
            for (int i = 0; i < 20000; ++i) {
                x += step * (0.3 + std::sin(i * 1.7));
                y += step * std::cos(i * 2.3);
                knots.emplace_back(x, y);
            }
        }
        const auto shape = std::make_shared<const Shape>(ShapeOfPoints(knots));
        const ViewRect area{0, 0, 400, 300};
        const ShapeView fitted = ShapeView::Fit(shape->bounds, 400, 300, 16);
        const ViewPoint first_knot = fitted.ToView(0, 0.5);
        const ShapeView on_first =
            fitted.ZoomedAbout(c.apart / (fitted.ToView(1, 0.5).x - first_knot.x), first_knot)
                .Panned(200 - first_knot.x, 150 - first_knot.y);
        const ViewPoint second_knot = on_first.ToView(1, 0.5);
        const ShapeView on_second = on_first.Panned(200 - second_knot.x, 150 - second_knot.y);
        const ShapeView& from = c.to_second ? on_first : on_second;
        const ShapeView& to = c.to_second ? on_second : on_first;

        const std::atomic<bool> go(false);
        const MadePicture before = PictureOf(PicturePoints(shape, from, nullptr), area, 1, go);
        ASSERT_NE(before.kept, nullptr) << name;
        const PicturePoints from_kept(shape, to, before.kept);
        ASSERT_EQ(from_kept.size(), before.kept->points.size()) << name;
        const MadePicture pan = PictureOf(from_kept, area, 1, go);
        const MadePicture all = PictureOf(PicturePoints(shape, to, nullptr), area, 1, go);
        ASSERT_NE(all.kept, nullptr) << name;
        EXPECT_EQ(all.kept->points.size(), before.kept->points.size()) << name;
        const std::vector<ViewPoint> path = Joined(all.picture);
        EXPECT_GT(path.size(), 100u) << name;
        ASSERT_EQ(Joined(pan.picture).size(), path.size()) << name;
        for (const ViewPoint& p : path) {
            ASSERT_LE(DistanceToPath(p, Joined(pan.picture)), 1e-6) << name;
        }
        EXPECT_EQ(pan.picture.dots.size(), all.picture.dots.size()) << name;
        EXPECT_EQ(pan.picture.arrows.size(), all.picture.arrows.size()) << name;
    }
}

// A crowded cell keeps only the vertices near it from a dot: one 15.6
// pixels from every other, next to a cell of five, still gets its dot.
TEST(PreviewPictureTest, AnIsolatedVertexBesideACrowdedCellGetsADot) {
    const Shape shape = ShapeOfPoints({{0, 0},
                                       {289, 279},
                                       {289.9, 278.1},
                                       {289, 278.1},
                                       {289.9, 279},
                                       {289.4, 278.6},
                                       {278, 290},
                                       {768, 568}});
    // One pixel a unit.
    const ShapeView view = ShapeView::Fit(shape.bounds, 800, 600, 16);
    const PreviewPicture picture = PictureOf(shape.points, view, {0, 0, 800, 600}, std::nullopt);
    const ViewPoint isolated = view.ToView(278, 290);
    EXPECT_TRUE(std::any_of(picture.dots.begin(), picture.dots.end(),
                            [&](ViewPoint d) { return d.x == isolated.x && d.y == isolated.y; }));
    // The crowded five get none; the two corners get theirs.
    EXPECT_EQ(picture.dots.size(), 3u);
}

// Arrowheads sit at the middle of segments long enough to carry one, spread
// along the path, pointing the way it goes; never more than the design's
// most.
// A picture's grid of dots is kept from picture to picture on its thread:
// a picture made after others of other shapes and sizes has the dots one
// made first on a thread of its own has.
TEST(PreviewPictureTest, DotsAreTheSameAfterOtherPictures) {
    const Shape spread = ShapeOfPoints({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}, {5.2, 5}});
    const Shape crowded = ShapeOfPoints({{0, 0}, {0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, 0}, {9, 9}});
    const auto picture = [](const Shape& shape, double width, double height) {
        const ShapeView view = ShapeView::Fit(shape.bounds, width, height, 16);
        return PictureOf(shape.points, view, {0, 0, width, height}, std::nullopt).dots;
    };
    std::vector<ViewPoint> alone;
    std::thread([&] { alone = picture(spread, 300, 200); }).join();
    ASSERT_FALSE(alone.empty());
    for (const auto& [before, width, height] :
         {std::tuple{&crowded, 300.0, 200.0}, {&crowded, 3840.0, 2100.0}, {&spread, 40.0, 30.0}}) {
        picture(*before, width, height);
        const std::vector<ViewPoint> after = picture(spread, 300, 200);
        ASSERT_EQ(after.size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            EXPECT_EQ(after[i].x, alone[i].x);
            EXPECT_EQ(after[i].y, alone[i].y);
        }
    }
}

TEST(PreviewPictureTest, ArrowsPointAlongLongSegments) {
    const Shape shape =
        ShapeOfText("vert(0,0,0)\r\nvert(100,0,0)\r\nvert(100,5,0)\r\nvert(100,105,0)\r\n");
    // One pixel a unit, 5 pixels of margin.
    const ShapeView view = ShapeView::Fit(shape.bounds, 110, 115, 5);
    const PreviewPicture picture = PictureOf(shape.points, view, {0, 0, 110, 115}, std::nullopt);
    ASSERT_EQ(picture.arrows.size(), 2u);  // the 5-pixel segment carries none
    const struct {
        ViewPoint at;
        double dx;
        double dy;
    } expected[] = {{view.ToView(50, 0), 1, 0}, {view.ToView(100, 55), 0, -1}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& head = picture.arrows[i];
        const ViewPoint back{(head[1].x + head[2].x) / 2, (head[1].y + head[2].y) / 2};
        EXPECT_NEAR((head[0].x + back.x) / 2, expected[i].at.x, 1e-9) << i;
        EXPECT_NEAR((head[0].y + back.y) / 2, expected[i].at.y, 1e-9) << i;
        EXPECT_NEAR(head[0].x - back.x, expected[i].dx * style::kArrowLength, 1e-9) << i;
        EXPECT_NEAR(head[0].y - back.y, expected[i].dy * style::kArrowLength, 1e-9) << i;
        EXPECT_NEAR(std::hypot(head[1].x - head[2].x, head[1].y - head[2].y), style::kArrowWidth,
                    1e-9);
    }
    std::vector<ShapePoint> zigzag;
    for (int i = 0; i < 1000; ++i) {
        zigzag.push_back({i % 2 * 50.0, i * 1.0, static_cast<std::size_t>(i + 1), 0});
    }
    const ShapeView tall = ShapeView::Fit({0, 0, 50, 1000}, 100, 2000, 0);
    EXPECT_LE(PictureOf(zigzag, tall, {0, 0, 100, 2000}, std::nullopt).arrows.size(),
              style::kMostArrows);
}

// The coordinates of every "M x,y" and "L x,y" of the picture's paths, in
// order.
std::vector<ViewPoint> PathPoints(const std::string& svg) {
    std::vector<ViewPoint> points;
    for (std::size_t at = svg.find(" d=\""); at != std::string::npos;
         at = svg.find(" d=\"", at + 1)) {
        const std::size_t end = svg.find('"', at + 4);
        for (std::size_t i = at + 4; i < end;) {
            if (svg[i] == 'M' || svg[i] == 'L') {
                double x = 0;
                double y = 0;
                const char* next = std::from_chars(svg.data() + i + 1, svg.data() + end, x).ptr;
                next = std::from_chars(next + 1, svg.data() + end, y).ptr;
                points.push_back({x, y});
                i = static_cast<std::size_t>(next - svg.data());
            } else {
                ++i;
            }
        }
    }
    return points;
}

// The number in attribute name="..." of the first element that has class
// name.
double Attribute(const std::string& svg, const std::string& element_class,
                 const std::string& name) {
    const std::size_t element = svg.find("class=\"" + element_class + "\"");
    const std::size_t at = svg.find(" " + name + "=\"", element) + name.size() + 3;
    double value = 0;
    std::from_chars(svg.data() + at, svg.data() + svg.size(), value);
    return value;
}

// The picture is the preview's view of its size: every point where the
// fitted view puts it, the first ringed and the last squared, each centred
// on its point.
TEST(ShapeSvgTest, GeometryIsThePreviewsView) {
    const Shape shape =
        ShapeOfText("vert(30,40,0)\r\nvert(130,40,0)\r\nvert(130,90,0)\r\nvert(60,70,0)\r\n");
    const std::string svg = ShapeSvg(shape);
    const ShapeView view =
        ShapeView::Fit(shape.bounds, style::kPictureWidth, style::kPictureHeight, style::kMargin);
    const std::vector<ViewPoint> drawn = PathPoints(svg);
    ASSERT_EQ(drawn.size(), shape.points.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_NEAR(drawn[i].x, view.ToView(shape.points[i]).x, 0.006) << i;
        EXPECT_NEAR(drawn[i].y, view.ToView(shape.points[i]).y, 0.006) << i;
    }
    EXPECT_NEAR(drawn[0].x, style::kMargin, 0.006);
    EXPECT_NEAR(drawn[1].x, style::kPictureWidth - style::kMargin, 0.006);
    const ViewPoint first = view.ToView(shape.points.front());
    EXPECT_NEAR(Attribute(svg, "first", "cx"), first.x, 0.006);
    EXPECT_NEAR(Attribute(svg, "first", "cy"), first.y, 0.006);
    const ViewPoint last = view.ToView(shape.points.back());
    EXPECT_NEAR(Attribute(svg, "last", "x") + Attribute(svg, "last", "width") / 2, last.x, 0.006);
    EXPECT_NEAR(Attribute(svg, "last", "y") + Attribute(svg, "last", "height") / 2, last.y, 0.006);
    EXPECT_NEAR(Attribute(svg, "last", "width"), 2 * style::kLastSquareHalf, 0.006);
}

// A few hundred thousand random points, as a wrong paste gives: the
// picture goes through a temporary file as the command line makes it, the
// same as from memory, with its path in pieces that any XML reader takes
// (libxml2 refuses an attribute of 10 MB) and dots only where there is room.
TEST(ShapeSvgTest, RandomPointsMakeAPictureOfBoundedParts) {
    std::string text;
    ShapeSvgOfLines lines;
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * 2000 - 1000;
    };
    for (int i = 0; i < 300000; ++i) {
        char line[64];
        const double x = next();
        const double y = next();
        std::snprintf(line, sizeof line, "vert(%.4f,%.4f,0)", x, y);
        lines.AddLine(line);
        text.append(line).append("\r\n");
    }
    lines.AddLine("vert(inf,0,0)");
    std::string svg;
    std::size_t parts = 0;
    lines.Write([&](std::string_view part) {
        svg += part;
        ++parts;
    });
    EXPECT_GT(parts, 10u);  // handed on as it is made
    EXPECT_EQ(svg, ShapeSvg(ShapeOfText(text)));
    std::size_t longest = 0;
    std::size_t paths = 0;
    for (std::size_t at = svg.find(" d=\""); at != std::string::npos;
         at = svg.find(" d=\"", at + 1)) {
        longest = std::max(longest, svg.find('"', at + 4) - at);
        ++paths;
    }
    EXPECT_GT(paths, 100u);
    EXPECT_LT(longest, 64u * 1024);
    // Pieces share their ends; a few points fall within half a pixel of the
    // one before.
    EXPECT_GT(PathPoints(svg).size() - (paths - 1), 299900u);
    EXPECT_EQ(svg.find("class=\"dot\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace ase2heat::shape
