// How the shape preview reads its box, without a window: a fake one lends
// the reader its box, timers, worker and thread, and the test runs what the
// reader gave the worker and posted back when it chooses.
#include "preview_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "box_text.hpp"

namespace ase2heat::ui {
namespace {

using Slice = BoxSlices::Slice;
using Timer = PreviewReader::Window::Timer;

// A window whose box is text, read a piece of piece characters at a time,
// each piece taking piece_takes; its worker and its thread are queues.
class FakeWindow : public PreviewReader::Window {
  public:
    std::size_t BoxCharacters() const override { return box.size(); }
    std::string BoxBytes() const override {
        std::string bytes;
        AppendBoxBytesMarkingOthers(box, bytes);
        return bytes;
    }
    void BeginPieces() override {
        slices.emplace(box.size());
        ++begun;
    }
    Slice ReadPiece() override {
        std::this_thread::sleep_for(piece_takes);
        ++pieces_read;
        return slices->Read(box, piece);
    }
    std::string TakePieces() override {
        std::string bytes = slices->TakeBytes();
        slices.reset();
        return bytes;
    }
    void StartTimer(Timer timer) override { (timer == Timer::kPause ? pause : ticking) = true; }
    void StopTimer(Timer timer) override { (timer == Timer::kPause ? pause : ticking) = false; }
    void RunOnWorker(std::function<void()> job) override { on_worker.push_back(std::move(job)); }
    void PostBack(std::function<void()> job) override { posted.push_back(std::move(job)); }
    void ShapeRead(const PreviewController::Changes& changes) override { read.push_back(changes); }

    // Runs every job queued so far.
    static void RunAll(std::vector<std::function<void()>>& jobs) {
        for (std::function<void()>& job : std::exchange(jobs, {})) {
            job();
        }
    }

    std::u16string box;
    std::size_t piece = std::size_t{1} << 16;
    std::chrono::milliseconds piece_takes{0};
    std::optional<BoxSlices> slices;
    int begun = 0;
    int pieces_read = 0;
    bool pause = false;
    bool ticking = false;
    std::vector<std::function<void()>> on_worker;
    std::vector<std::function<void()>> posted;
    std::vector<PreviewController::Changes> read;
};

// Lines "vert(X,Y,0)" of a grid, lines of them: 80,000 are over a million
// characters, too many to read at once.
std::u16string Grid(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "vert(" + std::to_string(i % 1000) + "," + std::to_string(i / 1000) + ",0)\r\n";
    }
    return {text.begin(), text.end()};
}

class PreviewReaderTest : public ::testing::Test {
  protected:
    PreviewReaderTest() {
        controller_.Resize(200, 200);
        window_.box = Grid(80000);
    }

    // Ticks until the slices are read, at most a thousand times.
    int TickUntilRead() {
        int ticks = 0;
        while (window_.ticking && ticks < 1000) {
            reader_->ReadSlice();
            ++ticks;
        }
        return ticks;
    }
    std::size_t Points() const {
        return controller_.shape() != nullptr ? controller_.shape()->points.size() : 0;
    }

    FakeWindow window_;
    PreviewController controller_{2};
    std::unique_ptr<PreviewReader> reader_ = std::make_unique<PreviewReader>(controller_, window_);
};

// A small box is read at once, on the window's thread: no timer, no worker.
TEST_F(PreviewReaderTest, ASmallBoxIsReadAtOnce) {
    window_.box = u"vert(1,2,0)\r\nvert(3,4,0)\r\n";
    reader_->Reload();
    ASSERT_EQ(window_.read.size(), 1u);
    EXPECT_TRUE(window_.read[0].picture);
    EXPECT_EQ(Points(), 2u);
    EXPECT_TRUE(controller_.reading().ShapeIsTheBoxs());
    EXPECT_FALSE(window_.ticking);
    EXPECT_TRUE(window_.on_worker.empty());
}

// A large box is read a few pieces a tick, for at most kReadSliceMs, so the
// window answers between; then a worker makes its shape and posts it back.
TEST_F(PreviewReaderTest, ALargeBoxIsReadInSlicesThenByTheWorker) {
    ASSERT_GT(window_.box.size(), kMostCharactersReadAtOnce);
    window_.piece = window_.box.size() / 10 + 1;
    window_.piece_takes = std::chrono::milliseconds(kReadSliceMs / 3 + 1);
    reader_->Reload();
    EXPECT_TRUE(window_.ticking);
    EXPECT_TRUE(window_.read.empty());
    // Ten pieces, of which a tick has time for three at most.
    EXPECT_GE(TickUntilRead(), 4);
    EXPECT_EQ(window_.pieces_read, 10);
    EXPECT_FALSE(window_.ticking);
    EXPECT_FALSE(window_.slices);  // the bytes went to the worker
    ASSERT_EQ(window_.on_worker.size(), 1u);
    EXPECT_TRUE(window_.read.empty());
    EXPECT_FALSE(controller_.reading().ShapeIsTheBoxs());

    FakeWindow::RunAll(window_.on_worker);
    ASSERT_EQ(window_.posted.size(), 1u);
    EXPECT_TRUE(window_.read.empty());  // only on the window's thread
    FakeWindow::RunAll(window_.posted);
    ASSERT_EQ(window_.read.size(), 1u);
    EXPECT_TRUE(window_.read[0].picture);
    EXPECT_EQ(Points(), 80000u);
    EXPECT_TRUE(controller_.reading().ShapeIsTheBoxs());
}

// An edit between slices drops what was read and waits for the pause; a
// tick still queued then reads nothing.
TEST_F(PreviewReaderTest, AnEditBetweenSlicesWaitsForThePause) {
    window_.piece = window_.box.size() / 10 + 1;
    window_.piece_takes = std::chrono::milliseconds(kReadSliceMs);
    reader_->Reload();
    reader_->ReadSlice();
    const int read = window_.pieces_read;
    EXPECT_GE(read, 1);
    EXPECT_LT(read, 10);

    window_.box += u"vert(-5,90,0)\r\n";
    reader_->BoxChanged(true);
    EXPECT_FALSE(window_.ticking);
    EXPECT_TRUE(window_.pause);
    EXPECT_FALSE(window_.slices);
    reader_->ReadSlice();
    EXPECT_EQ(window_.pieces_read, read);

    window_.piece_takes = {};
    reader_->Reload();  // the pause is over
    EXPECT_FALSE(window_.pause);
    TickUntilRead();
    FakeWindow::RunAll(window_.on_worker);
    FakeWindow::RunAll(window_.posted);
    EXPECT_EQ(Points(), 80001u);
}

// A box changed under the reading without the window being told (its
// length is not the one the reading began with) is read again from its
// start.
TEST_F(PreviewReaderTest, ABoxChangedUnderTheSlicesIsReadAgain) {
    window_.piece = window_.box.size() / 10 + 1;
    window_.piece_takes = std::chrono::milliseconds(kReadSliceMs);
    reader_->Reload();
    reader_->ReadSlice();
    window_.box = u"vert(-9,0,0)\r\n" + window_.box;
    window_.piece_takes = {};
    reader_->ReadSlice();
    EXPECT_EQ(window_.begun, 2);
    EXPECT_TRUE(window_.ticking);
    TickUntilRead();
    FakeWindow::RunAll(window_.on_worker);
    FakeWindow::RunAll(window_.posted);
    ASSERT_EQ(window_.read.size(), 1u);
    EXPECT_EQ(Points(), 80001u);
    EXPECT_EQ(controller_.shape()->bounds.min_x, -9);
}

// A change while the worker makes the shape cancels it: it posts nothing.
// One made before the change and posted back after it is of a text the
// box no longer has, and changes nothing.
TEST_F(PreviewReaderTest, AShapeOfATextTheBoxNoLongerHasIsDropped) {
    reader_->Reload();
    TickUntilRead();
    ASSERT_EQ(window_.on_worker.size(), 1u);
    reader_->BoxChanged(true);
    FakeWindow::RunAll(window_.on_worker);
    EXPECT_TRUE(window_.posted.empty());

    reader_->Reload();
    TickUntilRead();
    FakeWindow::RunAll(window_.on_worker);
    ASSERT_EQ(window_.posted.size(), 1u);
    reader_->BoxChanged(true);
    FakeWindow::RunAll(window_.posted);
    ASSERT_EQ(window_.read.size(), 1u);
    EXPECT_FALSE(window_.read[0].picture || window_.read[0].status);
    EXPECT_EQ(controller_.shape(), nullptr);
}

// The window closes while the worker reads, or after it has posted its
// shape back: the worker is cancelled, and what it posted does nothing.
TEST_F(PreviewReaderTest, NothingReachesAReaderThatHasGone) {
    for (const bool posted_first : {false, true}) {
        SCOPED_TRACE(posted_first ? "posted before the window closed" : "still reading");
        reader_ = std::make_unique<PreviewReader>(controller_, window_);
        reader_->Reload();
        TickUntilRead();
        if (posted_first) {
            FakeWindow::RunAll(window_.on_worker);
            ASSERT_EQ(window_.posted.size(), 1u);
        }
        reader_.reset();
        FakeWindow::RunAll(window_.on_worker);
        FakeWindow::RunAll(window_.posted);
        EXPECT_TRUE(window_.read.empty());
        EXPECT_EQ(controller_.shape(), nullptr);
    }
}

// A change while the preview is hidden starts no pause: the box is read
// once the preview is shown, and only then.
TEST_F(PreviewReaderTest, AHiddenPreviewReadsWhenShown) {
    window_.box = u"vert(1,2,0)\r\n";
    reader_->Shown();
    EXPECT_TRUE(window_.read.empty());  // nothing changed since
    reader_->BoxChanged(false);
    EXPECT_FALSE(window_.pause);
    EXPECT_TRUE(window_.read.empty());
    reader_->Shown();
    ASSERT_EQ(window_.read.size(), 1u);
    EXPECT_EQ(Points(), 1u);
    reader_->Shown();
    EXPECT_EQ(window_.read.size(), 1u);
}

}  // namespace
}  // namespace ase2heat::ui
