// When the shape preview draws, without a window.
#include "preview_schedule.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace ase2heat::ui {
namespace {

using namespace ase2heat::shape;

// A picture's cost is its points and its pixels: a few points in a 4K
// window are drawn at once, as are a few thousand in an ordinary one; a
// window of 8000 by 8000 pixels, or 10,000 points crossing the picture,
// go to the worker.
TEST(PreviewScheduleTest, DrawnAtOnceByPointsAndPixels) {
    const struct {
        std::size_t points;
        double width;
        double height;
        bool at_once;
    } cases[] = {
        {6, 480, 420, true},        {6, 3840, 2100, true},     {6, 8000, 8000, false},
        {3000, 480, 420, true},     {3000, 3840, 2100, false}, {10000, 480, 420, false},
        {50000, 1900, 1100, false}, {1000, 1900, 1100, true},  {0, 0, 0, true},
        {0, -5, 100, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DrawnAtOnce(c.points, c.width, c.height), c.at_once)
            << c.points << " points in " << c.width << " x " << c.height;
    }
}

// The last picture stands in while it is stretched less than a thousand
// times either way and moved less than a million pixels.
TEST(PreviewScheduleTest, TheLastPictureStandsInWithinItsLimits) {
    const struct {
        ShapeView::Mapping mapping;
        bool stands_in;
    } cases[] = {
        {{1, 0, 0}, true},        {{999, 5, 5}, true},   {{1000, 0, 0}, false},
        {{1.001e-3, 0, 0}, true}, {{1e-3, 0, 0}, false}, {{1, 999999, 0}, true},
        {{1, -1e6, 0}, false},    {{1, 0, 1e6}, false},  {{1, 0, -999999}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StandsIn(c.mapping), c.stands_in)
            << c.mapping.scale << " " << c.mapping.dx << " " << c.mapping.dy;
    }
}

std::shared_ptr<const KeptPoints> Kept() {
    return std::make_shared<const KeptPoints>(
        KeptPoints{{}, ShapeView::Fit({0, 0, 1, 1}, 100, 100, 0), {{0, 0}, {1, 1}}, {}, {}});
}

// A picture that kept nothing worth keeping leaves the last one's points.
TEST(PreviewScheduleTest, APictureThatKeptNothingLeavesTheLastPoints) {
    KeptForPans kept;
    EXPECT_EQ(kept.kept(), nullptr);
    const auto first = Kept();
    kept.Keep(first);
    kept.Keep(nullptr);
    EXPECT_EQ(kept.kept(), first);
    const auto second = Kept();
    kept.Keep(second);
    EXPECT_EQ(kept.kept(), second);
}

}  // namespace
}  // namespace ase2heat::ui
