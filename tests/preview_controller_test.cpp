// What the shape preview does with input, without a window.
#include "preview_controller.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "preview_design.hpp"
#include "preview_window_design.hpp"

namespace ase2heat::ui {
namespace {

using namespace ase2heat::shape;

// An open square, drawn from (0,0) anticlockwise to (0,10), after a line
// that draws nothing.
const char kSquare[] = "note\r\nvert(0,0,0)\r\nvert(10,0,0)\r\nvert(10,10,0)\r\nvert(0,10,0)\r\n";

std::shared_ptr<const Shape> Read(const char* text) {
    return std::make_shared<const Shape>(ShapeOfText(text));
}

class PreviewControllerTest : public ::testing::Test {
  protected:
    PreviewControllerTest() {
        controller_.Resize(220, 220);
        controller_.SetShape(Read(kSquare));
    }
    ViewPoint Corner(std::size_t i) const {
        return controller_.view().ToView(controller_.shape()->points[i]);
    }

    // A Win32 edit control: a line break is two characters.
    PreviewController controller_{2};
};

TEST_F(PreviewControllerTest, FitsTheShapeAndNamesIt) {
    EXPECT_NEAR(Corner(0).x, style::kMargin, 1e-9);
    EXPECT_NEAR(Corner(2).x, 220 - style::kMargin, 1e-9);
    EXPECT_EQ(controller_.status(),
              "4 points, x 0 to 10, y 0 to 10; 1 line not drawn, the first line 1: note");
}

// Hovering names the point under the pointer and changes only the status
// line, and only when the point changes; leaving names the shape again.
TEST_F(PreviewControllerTest, HoverChangesOnlyTheStatusLine) {
    PreviewController::Changes changes = controller_.Move({Corner(2).x + 3, Corner(2).y});
    EXPECT_TRUE(changes.status);
    EXPECT_FALSE(changes.picture);
    EXPECT_EQ(controller_.status(), "line 4: x 10, y 10");
    changes = controller_.Move({Corner(2).x + 2, Corner(2).y});
    EXPECT_FALSE(changes.status || changes.picture);
    EXPECT_TRUE(controller_.Leave().status);
    EXPECT_EQ(controller_.status().substr(0, 8), "4 points");
}

// A press that moves less than kDragStart pixels, in any direction, is a
// click, which selects the point's line in the box; one that moves further
// pans by what the pointer moved since.
TEST_F(PreviewControllerTest, ClickSelectsAndDragPans) {
    const ViewPoint at = Corner(1);
    const struct {
        double dx;
        double dy;
        bool drag;
    } cases[] = {{0, 0, false}, {2, 2, false},    {2.9, 0, false},  {3, 0, true},
                 {0, -3, true}, {2.2, 2.2, true}, {-2.5, 2.5, true}};
    for (const auto& c : cases) {
        const ViewPoint before = Corner(0);
        controller_.Press(at);
        const PreviewController::Changes moved = controller_.Move({at.x + c.dx, at.y + c.dy});
        EXPECT_EQ(moved.picture, c.drag) << c.dx << "," << c.dy;
        const PreviewController::Changes released = controller_.Release({at.x + c.dx, at.y + c.dy});
        EXPECT_EQ(released.select, !c.drag) << c.dx << "," << c.dy;
        if (c.drag) {
            EXPECT_DOUBLE_EQ(Corner(0).x, before.x + c.dx);
            EXPECT_DOUBLE_EQ(Corner(0).y, before.y + c.dy);
            controller_.Press(PreviewController::Key::kHome);
        } else {
            // Line 3, "vert(10,0,0)", after "note" and "vert(0,0,0)" and
            // their CR LFs.
            EXPECT_EQ(released.select_start, 6u + 13u);
            EXPECT_EQ(released.select_end, 6u + 13u + 12u);
            EXPECT_EQ(controller_.highlighted(), std::optional<std::size_t>(1));
        }
    }
    // A click away from every point selects nothing.
    controller_.Press({110, 110});
    EXPECT_FALSE(controller_.Release({110, 110}).select);
}

// The wheel zooms about the pointer, the keys about the middle and by
// their steps; a double-click and Home fit the whole shape again.
TEST_F(PreviewControllerTest, WheelKeysAndFit) {
    const ViewPoint fitted = Corner(2);
    const ViewPoint at = Corner(1);
    EXPECT_TRUE(controller_.Wheel(2, at).picture);
    EXPECT_NEAR(Corner(1).x, at.x, 1e-9);
    EXPECT_NEAR(Corner(1).y, at.y, 1e-9);
    EXPECT_NEAR(Corner(2).y - Corner(1).y,
                (fitted.y - at.y) * preview::kZoomStep * preview::kZoomStep, 1e-9);
    EXPECT_TRUE(controller_.DoubleClick().picture);
    EXPECT_DOUBLE_EQ(Corner(2).x, fitted.x);

    const ViewPoint before = Corner(0);
    controller_.Press(PreviewController::Key::kLeft);
    controller_.Press(PreviewController::Key::kUp);
    EXPECT_DOUBLE_EQ(Corner(0).x, before.x + preview::kPanStep);
    EXPECT_DOUBLE_EQ(Corner(0).y, before.y + preview::kPanStep);
    controller_.Press(PreviewController::Key::kHome);
    controller_.Press(PreviewController::Key::kZoomIn);
    const ViewPoint middle{110, 110};
    EXPECT_NEAR(Corner(0).x - middle.x, (before.x - middle.x) * preview::kZoomStep, 1e-9);
    controller_.Press(PreviewController::Key::kZoomOut);
    EXPECT_NEAR(Corner(0).x, before.x, 1e-9);
}

// A turn of the wheel with no notch up or down (a tilt, or a touchpad's
// sideways stroke) zooms by nothing, and leaves a fitted view fitted: a
// resize then fits it again.
TEST_F(PreviewControllerTest, AWheelTurnOfNoNotchesLeavesTheViewFitted) {
    const ViewPoint fitted = Corner(2);
    EXPECT_FALSE(controller_.Wheel(0, Corner(1)).picture);
    controller_.Resize(440, 440);
    EXPECT_NEAR(Corner(2).x, 440 - style::kMargin, 1e-9);
    controller_.Resize(220, 220);
    EXPECT_DOUBLE_EQ(Corner(2).x, fitted.x);
}

// The caret's line highlights its point; a move within the line, or to
// another line without a point when none is highlighted, changes nothing.
TEST_F(PreviewControllerTest, CaretHighlightsOnlyOnChange) {
    EXPECT_FALSE(controller_.CaretAt(0).picture);  // "note" draws nothing
    EXPECT_TRUE(controller_.CaretAt(6).picture);   // line 2
    EXPECT_EQ(controller_.highlighted(), std::optional<std::size_t>(0));
    EXPECT_FALSE(controller_.CaretAt(9).picture);
    EXPECT_TRUE(controller_.CaretAt(19).picture);
    EXPECT_EQ(controller_.highlighted(), std::optional<std::size_t>(1));
}

// An edit keeps the view the user chose; another file's shape (after
// FitNextShape) is fitted whole; a resize fits a fitted view again.
TEST_F(PreviewControllerTest, EditsKeepTheViewAndANewFileFits) {
    controller_.Wheel(5, {30, 30});
    const ViewPoint zoomed = Corner(2);
    controller_.SetShape(Read("vert(0,0,0)\r\nvert(10,0,0)\r\nvert(10,10,0)\r\nvert(5,5,0)\r\n"));
    EXPECT_DOUBLE_EQ(Corner(2).x, zoomed.x);
    controller_.FitNextShape();
    controller_.SetShape(Read("vert(100,100,0)\r\nvert(300,200,0)\r\n"));
    EXPECT_NEAR(Corner(0).x, style::kMargin, 1e-9);
    EXPECT_NEAR(Corner(1).x, 220 - style::kMargin, 1e-9);
    EXPECT_TRUE(controller_.Resize(420, 220).picture);
    // Now the height limits it: bottom to top, centred across.
    EXPECT_NEAR(Corner(0).y, 220 - style::kMargin, 1e-9);
    EXPECT_NEAR(Corner(1).y, style::kMargin, 1e-9);
    EXPECT_NEAR((Corner(0).x + Corner(1).x) / 2, 210, 1e-9);
}

// A new file's shape is fitted whole however the view was fitted again
// before it arrived: a double-click, Home or a resize between the Browse
// and its shape fits the old shape, and must not make the new one be seen
// in the old one's view (a new file far from the old would draw nothing).
TEST_F(PreviewControllerTest, ANewFileFitsWhateverCameBeforeItsShape) {
    const struct {
        const char* what;
        std::function<void(PreviewController&)> refit;
        double width;
        double height;
    } cases[] = {
        {"double-click", [](PreviewController& c) { c.DoubleClick(); }, 220, 220},
        {"Home", [](PreviewController& c) { c.Press(PreviewController::Key::kHome); }, 220, 220},
        {"resize", [](PreviewController& c) { c.Resize(240, 200); }, 240, 200},
        {"DPI change", [](PreviewController& c) { c.Resize(220, 220, 1.5); }, 220, 220},
    };
    for (const auto& c : cases) {
        controller_.Resize(220, 220);
        controller_.SetShape(Read(kSquare));
        controller_.Wheel(3, {30, 30});
        controller_.FitNextShape();
        c.refit(controller_);
        controller_.SetShape(Read("vert(5e6,3e6,0)\r\nvert(5.001e6,3.001e6,0)\r\n"));
        for (const std::size_t i : {0u, 1u}) {
            const ViewPoint p = Corner(i);
            EXPECT_TRUE(p.x >= 0 && p.x <= c.width && p.y >= 0 && p.y <= c.height)
                << c.what << ": point " << i << " at " << p.x << "," << p.y;
        }
    }
}

// The pick radius is kPickRadius design pixels: twice as many device
// pixels at twice the DPI.
TEST_F(PreviewControllerTest, ThePickRadiusFollowsTheDpi) {
    for (const double pixel_ratio : {1.0, 2.0}) {
        controller_.Resize(220 * pixel_ratio, 220 * pixel_ratio, pixel_ratio);
        const ViewPoint corner = Corner(1);
        const double reach = preview::kPickRadius * pixel_ratio;
        controller_.Move({corner.x + reach - 0.5, corner.y});
        EXPECT_EQ(controller_.hovered(), std::optional<std::size_t>(1)) << pixel_ratio;
        controller_.Move({corner.x + reach + 0.5, corner.y});
        EXPECT_EQ(controller_.hovered(), std::nullopt) << pixel_ratio;
    }
}

// A shape read again forgets the point hovered over: it may be another
// point now, or none, and the status line names the new shape.
TEST_F(PreviewControllerTest, ANewShapeForgetsTheHoveredPoint) {
    controller_.Move(Corner(2));
    ASSERT_EQ(controller_.hovered(), std::optional<std::size_t>(2));
    const PreviewController::Changes changes = controller_.SetShape(Read("vert(1,1,0)\r\n"));
    EXPECT_TRUE(changes.status);
    EXPECT_EQ(controller_.hovered(), std::nullopt);
    EXPECT_EQ(controller_.status(), "1 point, x 1 to 1, y 1 to 1");
}

// The caret's ring is drawn where its point is while any of the ring
// reaches into the picture, and not at all past that.
TEST_F(PreviewControllerTest, TheCaretRingShowsWhileItReachesThePicture) {
    EXPECT_EQ(controller_.CaretRing(), std::nullopt);
    controller_.CaretAt(6);  // line 2, the first point
    ASSERT_TRUE(controller_.CaretRing());
    EXPECT_DOUBLE_EQ(controller_.CaretRing()->x, Corner(0).x);
    const double reach = style::kHighlightRadius + style::kRingPen;
    // Dragged to the picture's left, the ring still reaching in, then not.
    const auto drag_left = [this](double by) {
        controller_.Press({110, 110});
        controller_.Move({110 - by, 110});
        controller_.Release({110 - by, 110});
    };
    drag_left(Corner(0).x + reach - 1);
    EXPECT_DOUBLE_EQ(Corner(0).x, 1 - reach);
    EXPECT_TRUE(controller_.CaretRing());
    drag_left(5);
    EXPECT_EQ(controller_.CaretRing(), std::nullopt);
}

// While the box's shape is being read again, the shape held is not the
// box's: a click on one of its points reads the box again instead of
// selecting a line the box may no longer have there, and the caret
// highlights nothing; once the box's shape arrives, both work again. A
// shape of an older reading is dropped.
TEST_F(PreviewControllerTest, AClickOnAStaleShapeReadsTheBoxAgain) {
    const auto click = [this](ViewPoint at) {
        controller_.Press(at);
        return controller_.Release(at);
    };
    const auto [first, at_once, cancel] = controller_.reading().Start(100);
    controller_.reading().BoxChanged(true);
    PreviewController::Changes changes = click(Corner(1));
    EXPECT_TRUE(changes.reload);
    EXPECT_FALSE(changes.select);
    EXPECT_FALSE(click({110, 110}).reload);  // on no point
    EXPECT_FALSE(controller_.CaretAt(6).picture);
    EXPECT_EQ(controller_.highlighted(), std::nullopt);

    const PreviewReading::Reading second = controller_.reading().Start(100);
    EXPECT_TRUE(click(Corner(1)).reload);  // read, not yet arrived
    EXPECT_FALSE(controller_.ShapeRead(first, Read("vert(7,7,0)\r\n")).picture);
    EXPECT_EQ(controller_.shape()->points.size(), 4u);
    EXPECT_TRUE(controller_.ShapeRead(second.number, Read(kSquare)).picture);
    changes = click(Corner(1));
    EXPECT_FALSE(changes.reload);
    EXPECT_TRUE(changes.select);
    EXPECT_TRUE(controller_.CaretAt(6).picture);
}

// A resize keeps a view the user zoomed or panned (the picture grows or
// shrinks at its right and bottom edges); a view fitted again by Home is
// fitted again by the next resize.
TEST_F(PreviewControllerTest, ResizeKeepsAZoomedOrPannedView) {
    controller_.Wheel(3, Corner(1));
    const ViewPoint zoomed = Corner(2);
    EXPECT_TRUE(controller_.Resize(300, 260).picture);
    EXPECT_DOUBLE_EQ(Corner(2).x, zoomed.x);
    EXPECT_DOUBLE_EQ(Corner(2).y, zoomed.y);

    controller_.Press(PreviewController::Key::kHome);
    controller_.Press(PreviewController::Key::kRight);
    const ViewPoint panned = Corner(0);
    controller_.Resize(400, 400);
    EXPECT_DOUBLE_EQ(Corner(0).x, panned.x);
    EXPECT_DOUBLE_EQ(Corner(0).y, panned.y);

    controller_.DoubleClick();
    controller_.Resize(220, 220);
    EXPECT_NEAR(Corner(0).x, style::kMargin, 1e-9);
    EXPECT_NEAR(Corner(2).x, 220 - style::kMargin, 1e-9);
}

// The caret on the empty line after the last vertex's line break is on no
// point's line; a wheel zoom names the point it brings under the pointer
// at once, not at the pointer's next move.
TEST_F(PreviewControllerTest, CaretAfterTheLastLineAndHoverAfterTheWheel) {
    const std::size_t last_line = 6 + 13 + 14 + 15;  // "vert(0,10,0)"
    EXPECT_TRUE(controller_.CaretAt(last_line).picture);
    EXPECT_EQ(controller_.highlighted(), std::optional<std::size_t>(3));
    const std::size_t end = last_line + 12 + 2;
    EXPECT_TRUE(controller_.CaretAt(end).picture);
    EXPECT_EQ(controller_.highlighted(), std::nullopt);

    const ViewPoint at{Corner(1).x + 2 * preview::kPickRadius, Corner(1).y};
    controller_.Move(at);
    ASSERT_EQ(controller_.hovered(), std::nullopt);
    const std::string whole = controller_.status();
    int notches = 1;
    while (std::pow(preview::kZoomStep, notches) < 4) {
        ++notches;
    }
    const PreviewController::Changes zoomed = controller_.Wheel(-notches, at);
    EXPECT_TRUE(zoomed.picture);
    EXPECT_TRUE(zoomed.status);
    EXPECT_EQ(controller_.hovered(), std::optional<std::size_t>(1));
    EXPECT_NE(controller_.status(), whole);
    EXPECT_EQ(controller_.status().substr(0, 7), "line 3:");
}

}  // namespace
}  // namespace ase2heat::ui
