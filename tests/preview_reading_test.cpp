// When the shape preview reads its box, without a window.
#include "preview_reading.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ase2heat::ui {
namespace {

// A change while the preview is shown waits for the pause; one while it is
// hidden makes it stale, read once it is shown. Until the box's shape has
// arrived, the shape held is not the box's.
TEST(PreviewReadingTest, ChangesWaitForThePauseOrForTheWindow) {
    PreviewReading reading;
    const PreviewReading::Reading first = reading.Start(100);
    EXPECT_TRUE(first.at_once);
    EXPECT_FALSE(reading.ShapeIsTheBoxs());
    EXPECT_TRUE(reading.Arrived(first.number));
    EXPECT_TRUE(reading.ShapeIsTheBoxs());

    EXPECT_TRUE(reading.BoxChanged(true));
    EXPECT_FALSE(reading.stale());
    EXPECT_FALSE(reading.ShapeIsTheBoxs());  // the pause runs
    const PreviewReading::Reading second = reading.Start(100);
    EXPECT_FALSE(reading.ShapeIsTheBoxs());  // read, not yet arrived
    EXPECT_TRUE(reading.Arrived(second.number));
    EXPECT_TRUE(reading.ShapeIsTheBoxs());

    EXPECT_FALSE(reading.BoxChanged(false));
    EXPECT_TRUE(reading.stale());
    EXPECT_FALSE(reading.ShapeIsTheBoxs());
    EXPECT_FALSE(reading.BoxChanged(false));
    EXPECT_TRUE(reading.stale());
    const PreviewReading::Reading third = reading.Start(100);
    EXPECT_FALSE(reading.stale());
    EXPECT_TRUE(reading.Arrived(third.number));
    EXPECT_TRUE(reading.ShapeIsTheBoxs());
}

// A shape read for a reading the box has changed since is dropped, and
// that reading's worker is cancelled; so is the last when the window goes.
TEST(PreviewReadingTest, AShapeOfAnOldTextIsDroppedAndItsWorkerCancelled) {
    PreviewReading reading;
    const PreviewReading::Reading large = reading.Start(kMostCharactersReadAtOnce + 1);
    EXPECT_FALSE(large.at_once);
    EXPECT_FALSE(large.cancel->load());
    reading.BoxChanged(true);
    EXPECT_TRUE(large.cancel->load());
    EXPECT_FALSE(reading.Arrived(large.number));

    const PreviewReading::Reading again = reading.Start(kMostCharactersReadAtOnce);
    EXPECT_TRUE(again.at_once);
    EXPECT_NE(again.number, large.number);
    EXPECT_FALSE(again.cancel->load());
    const PreviewReading::Reading newer = reading.Start(kMostCharactersReadAtOnce + 1);
    EXPECT_TRUE(again.cancel->load());  // a new reading ends the one before
    EXPECT_FALSE(reading.Arrived(again.number));
    reading.Cancel();
    EXPECT_TRUE(newer.cancel->load());
    EXPECT_FALSE(reading.Arrived(newer.number));
}

// A large box is read in slices of at most the characters asked for, every
// character once, a line separator as CR LF; a box whose length changed
// under the reading is not the one being read.
TEST(PreviewReadingTest, ABoxIsReadInSlicesWhileItsLengthHolds) {
    const std::u16string box = u"vert(1,2,0)\r\nvert(3,4,0)\u2028vert(5,6,0)";
    using Slice = BoxSlices::Slice;
    BoxSlices slices(box.size());
    std::size_t reads = 0;
    Slice slice = Slice::kMore;
    while (slice == Slice::kMore) {
        slice = slices.Read(box, 5);
        ++reads;
    }
    EXPECT_EQ(slice, Slice::kDone);
    EXPECT_EQ(reads, (box.size() + 4) / 5);
    EXPECT_EQ(slices.TakeBytes(), "vert(1,2,0)\r\nvert(3,4,0)\r\nvert(5,6,0)");

    for (const std::u16string& changed : {box + u"x", box.substr(1)}) {
        BoxSlices half(box.size());
        EXPECT_EQ(half.Read(box, 7), Slice::kMore);
        EXPECT_EQ(half.Read(changed, 7), Slice::kBoxChanged);
    }
}

}  // namespace
}  // namespace ase2heat::ui
