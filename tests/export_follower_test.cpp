// The window's follower of its file, on its own thread, with a settling
// time short enough for a test: what a new export delivers, and what it
// never does (part of an export, one still being written, a folder or a
// FIFO at the name).
#include "export_follower.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "wide_text.hpp"
#else
#include <sys/stat.h>
#endif

#include "file_error.hpp"
#include "file_watch.hpp"
#include "scene_lines.hpp"
#include "test_files.hpp"

namespace {

using ase2heat::LookAtFile;
using ase2heat::testing::ExamplePath;
using ase2heat::testing::ReadFileBytes;
using ase2heat::testing::WriteFileBytes;
using ase2heat::ui::ChosenNames;
using ase2heat::ui::ConvertFollowed;
using ase2heat::ui::ExportFollower;
using ase2heat::ui::FollowedExport;
using ase2heat::ui::FollowTiming;
using namespace std::chrono_literals;

const std::string kScene = ReadFileBytes(ExamplePath("scene.ase"));
const std::string kTrack = ReadFileBytes(ExamplePath("track.ase"));
// examples/track.ase's six lines, each ended by LF as the follower gives them.
std::string TrackLines() {
    std::string lines = ReadFileBytes(ExamplePath("track.txt"));
    std::erase(lines, '\r');
    return lines;
}

// Collects what a follower delivers, as a window's thread would take it.
class Deliveries {
  public:
    ExportFollower::Notify Notify() {
        return [this] {
            const std::lock_guard lock(mutex_);
            ++notified_;
            arrived_.notify_all();
        };
    }
    // Waits for the next notice, for up to wait; takes what waits.
    std::optional<FollowedExport> Next(ExportFollower& follower,
                                       std::chrono::milliseconds wait = 10s) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, wait, [this] { return notified_ > taken_; })) {
            return std::nullopt;
        }
        taken_ = notified_;
        lock.unlock();
        return follower.Take();
    }
    int notified() {
        const std::lock_guard lock(mutex_);
        return notified_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int notified_ = 0;
    int taken_ = 0;
};

class ExportFollowerTest : public ::testing::Test {
  protected:
    ExportFollowerTest() { WriteFileBytes(path_, kScene); }

    // Follows the file as a window does right after converting it.
    void Follow(ChosenNames chosen = std::nullopt, FollowTiming timing = kQuick) {
        follower_.Follow(path_, std::move(chosen), timing, LookAtFile(path_));
    }

    static constexpr FollowTiming kQuick{.settling = 50ms, .polling = 5ms};
    ase2heat::testing::TempDir dir_;
    const std::string path_ = dir_ / "scene.ase";
    Deliveries deliveries_;
    ExportFollower follower_{deliveries_.Notify()};
};

TEST_F(ExportFollowerTest, ANewExportIsConvertedOnceItSettles) {
    Follow();
    WriteFileBytes(path_, kTrack);
    const std::optional<FollowedExport> next = deliveries_.Next(follower_);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->path, path_);
    EXPECT_EQ(next->lines, TrackLines());
    EXPECT_EQ(next->count, 6u);
    EXPECT_TRUE(next->error.empty());
    // Converted once: the file unchanged is not read again.
    EXPECT_FALSE(deliveries_.Next(follower_, 200ms));
}

// The file as converted is not converted again, and one written while it
// was converted (its look then unknown) is.
TEST_F(ExportFollowerTest, TheFileConvertedIsNotConvertedAgain) {
    Follow();
    EXPECT_FALSE(deliveries_.Next(follower_, 200ms));
    follower_.Follow(path_, std::nullopt, kQuick, std::nullopt);
    const std::optional<FollowedExport> again = deliveries_.Next(follower_);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->count, 11u);
}

// Ten exports 5 ms apart, then stillness: one conversion, of the last.
TEST_F(ExportFollowerTest, ABurstConvertsTheLast) {
    Follow(std::nullopt, {.settling = 150ms, .polling = 5ms});
    for (int i = 0; i < 10; ++i) {
        WriteFileBytes(
            path_, i % 2 == 0 ? kScene + std::string(static_cast<std::size_t>(i), ' ') : kScene);
        std::this_thread::sleep_for(5ms);
    }
    WriteFileBytes(path_, kTrack);
    const std::optional<FollowedExport> next = deliveries_.Next(follower_);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->lines, TrackLines());
    EXPECT_FALSE(deliveries_.Next(follower_, 300ms));
    EXPECT_EQ(deliveries_.notified(), 1);
}

// A file that grows for a while, a piece every 20 ms, is never converted
// while it grows; once it holds still it is, whole.
TEST_F(ExportFollowerTest, AGrowingFileWaitsUntilItHoldsStill) {
    Follow(std::nullopt, {.settling = 150ms, .polling = 5ms});
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        for (std::size_t at = 0; at < kTrack.size(); at += 64) {
            out.write(kTrack.data() + at,
                      static_cast<std::streamsize>(std::min<std::size_t>(64, kTrack.size() - at)));
            out.flush();
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_EQ(deliveries_.notified(), 0);
    const std::optional<FollowedExport> next = deliveries_.Next(follower_);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->lines, TrackLines());
}

// A file that never holds still (written every 10 ms) is said to be still
// written once, after five settling times, and converted once it stops.
TEST_F(ExportFollowerTest, AFileThatNeverSettlesIsSaidOnce) {
    Follow();
    std::atomic<bool> writing{true};
    std::thread writer([this, &writing] {
        for (std::size_t i = 0; writing.load(); ++i) {
            WriteFileBytes(path_, kScene + std::string(i % 7, ' '));
            std::this_thread::sleep_for(10ms);
        }
    });
    const std::optional<FollowedExport> said = deliveries_.Next(follower_);
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->still_written);
    EXPECT_EQ(said->path, path_);
    EXPECT_TRUE(said->lines.empty());
    // Said once: a writer stalled long enough to let it settle (on a busy
    // machine) may bring a conversion, never the same word again.
    const std::optional<FollowedExport> more = deliveries_.Next(follower_, 300ms);
    EXPECT_TRUE(!more || !more->still_written);
    writing.store(false);
    writer.join();
    WriteFileBytes(path_, kTrack);
    const std::optional<FollowedExport> next = deliveries_.Next(follower_);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->still_written);
    EXPECT_EQ(next->lines, TrackLines());
}

// Removed, then made again: nothing while it is missing, the new file once
// it settles.
TEST_F(ExportFollowerTest, AFileMadeAgainIsFollowed) {
    Follow();
    std::filesystem::remove(path_);
    EXPECT_FALSE(deliveries_.Next(follower_, 200ms));
    WriteFileBytes(path_, kTrack);
    const std::optional<FollowedExport> next = deliveries_.Next(follower_);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->count, 6u);
}

#ifdef _WIN32
// A writer that holds the new export open, unshared, for longer than five
// settling times (each read refused as held by it): said once to be still
// written, as a file that never holds still is, and converted once the
// writer lets go.
TEST_F(ExportFollowerTest, AFileItsWriterHoldsIsSaidStillWritten) {
    Follow();
    WriteFileBytes(path_, kTrack);
    const HANDLE writer = ::CreateFileW(ase2heat::native::Widen(path_).c_str(), GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const auto held = std::chrono::steady_clock::now();
    const std::optional<FollowedExport> said = deliveries_.Next(follower_);
    const auto waited = std::chrono::steady_clock::now() - held;
    const bool still_written = said && said->still_written;
    EXPECT_FALSE(deliveries_.Next(follower_, 300ms));  // said once, while it is held
    ::CloseHandle(writer);
    ASSERT_TRUE(still_written);
    EXPECT_GE(waited, kQuick.settling * FollowTiming::kStillWrittenSettlings);
    EXPECT_TRUE(said->lines.empty());
    const std::optional<FollowedExport> next = deliveries_.Next(follower_);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->still_written);
    EXPECT_EQ(next->lines, TrackLines());
}
#else
// A folder or a FIFO put at the name is never read.
TEST_F(ExportFollowerTest, AFolderOrAFifoIsNeverRead) {
    Follow();
    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_);
    EXPECT_FALSE(deliveries_.Next(follower_, 300ms));
    std::filesystem::remove(path_);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_FALSE(deliveries_.Next(follower_, 300ms));
}

// Something other than a file put at the name (a FIFO with no writer, a
// link to an endless device) is refused once it is open, whether the
// follower found a file there a moment before or F5 asks: it would read as
// nothing, and empty the box, or read forever.
TEST(ConvertFollowedTest, OnlyAFileIsConverted) {
    ase2heat::testing::TempDir dir;
    const std::string fifo = dir / "fifo.ase";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir / "zero.ase";
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::atomic<bool> never{false};
    for (const std::string& path : {fifo, zero}) {
        for (const ChosenNames& chosen : {ChosenNames(), ChosenNames({"Pit lane"})}) {
            try {
                ConvertFollowed(path, chosen, never);
                ADD_FAILURE() << path << " was converted";
            } catch (const ase2heat::FileError& error) {
                EXPECT_STREQ(error.what(), "File access denied") << path;
            }
        }
    }
}

// A file that can no longer be read is said once, until it changes.
TEST_F(ExportFollowerTest, AnUnreadableExportIsSaidOnce) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads a file of mode 000";
    }
    Follow();
    WriteFileBytes(path_, kTrack);
    std::filesystem::permissions(path_, std::filesystem::perms::none);
    const std::optional<FollowedExport> next = deliveries_.Next(follower_);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->error, "File access denied");
    EXPECT_FALSE(deliveries_.Next(follower_, 200ms));
}
#endif

// The whole file tells which shape each line came from, as Browse's
// conversion tells the preview; chosen shapes tell it too, as Shapes... does.
TEST(ConvertFollowedTest, TheWholeFileTellsItsShapes) {
    ase2heat::testing::TempDir dir;
    const std::string path = dir / "scene.ase";
    WriteFileBytes(path, kScene);
    const std::atomic<bool> never{false};
    const std::optional<FollowedExport> whole = ConvertFollowed(path, std::nullopt, never);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->shapes);
    const ase2heat::shape::LineShapes& shapes = *whole->shapes;
    EXPECT_EQ(shapes.lines(), 11u);
    ASSERT_EQ(shapes.shape_count(), 3u);
    const struct {
        std::size_t line;
        std::string name;
    } lines[] = {{1, "Racing line"}, {4, "Racing line"}, {5, "InnerWall"},
                 {8, "InnerWall"},   {9, "Pit lane"},    {11, "Pit lane"}};
    for (const auto& line : lines) {
        EXPECT_EQ(shapes.NameOf(shapes.ShapeOfLine(line.line)), line.name) << line.line;
    }
    // A chosen conversion tells its shapes too, each keeping its colour.
    const std::optional<FollowedExport> chosen =
        ConvertFollowed(path, ChosenNames({"InnerWall"}), never);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(chosen->shapes);
    ASSERT_EQ(chosen->shapes->shape_count(), 1u);
    EXPECT_EQ(chosen->shapes->NameOf(0), "InnerWall");
    EXPECT_EQ(chosen->shapes->ShapeOfLine(1), 0u);
    EXPECT_EQ(chosen->shapes->ShapeOfLine(4), 0u);
    EXPECT_EQ(chosen->shapes->ColourOf(0), whole->shapes->ColourOf(shapes.ShapeOfLine(5)));
}

// A followed export counts its shape objects, for the note beside a count
// of 0: the file's own, or those chosen it still has.
TEST(ConvertFollowedTest, CountsShapeObjectsForTheNote) {
    ase2heat::testing::TempDir dir;
    const std::string path = dir / "scene.ase";
    const std::atomic<bool> never{false};
    const struct {
        std::string ase;
        ChosenNames chosen;
        std::uint64_t shape_objects;
    } cases[] = {
        {kScene, std::nullopt, 3},
        {kScene, ChosenNames({"InnerWall", "Gone"}), 1},
        {"*GEOMOBJECT {\r\n}\r\n", std::nullopt, 0},
        {"*SHAPEOBJECT {\r\n*NODE_NAME \"Bare\"\r\n}\r\n", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        WriteFileBytes(path, c.ase);
        const std::optional<FollowedExport> converted = ConvertFollowed(path, c.chosen, never);
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->shape_objects, c.shape_objects) << c.ase;
    }
}

// The chosen shapes by names: those the file still has are converted, in
// file order; a name borne by several converts them all; one gone is
// said; none chosen converts nothing, and no name is said gone.
TEST(ConvertFollowedTest, ChosenNames) {
    ase2heat::testing::TempDir dir;
    const std::string path = dir / "scene.ase";
    WriteFileBytes(path, kScene);
    const std::atomic<bool> never{false};
    const struct {
        std::vector<std::string> chosen;
        std::uint64_t count;
        std::vector<std::string> kept;
        std::vector<std::string> gone;
    } cases[] = {
        {{"Pit lane", "InnerWall"}, 7, {"Pit lane", "InnerWall"}, {}},
        {{"Pit lane", "Gone"}, 3, {"Pit lane"}, {"Gone"}},
        {{"Gone", "Also gone"}, 0, {}, {"Gone", "Also gone"}},
        {{}, 0, {}, {}},
    };
    for (const auto& c : cases) {
        const std::optional<FollowedExport> converted = ConvertFollowed(path, c.chosen, never);
        ASSERT_TRUE(converted);
        EXPECT_EQ(converted->count, c.count) << c.chosen.size();
        ASSERT_TRUE(converted->chosen);
        EXPECT_EQ(*converted->chosen, c.kept);
        EXPECT_EQ(converted->gone, c.gone);
    }
    const std::optional<FollowedExport> inner =
        ConvertFollowed(path, ChosenNames({"InnerWall"}), never);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->lines,
              "vert(16.5133,16.5133,0)\nvert(-16.5133,16.5133,0)\n"
              "vert(-16.5133,-16.5133,0)\nvert(16.5133,-16.5133,0)\n");

    // Two shapes of one name: both.
    const std::string twice = ase2heat::testing::Renamed(kScene, "\"Pit lane\"", "\"InnerWall\"");
    WriteFileBytes(path, twice);
    const std::optional<FollowedExport> both =
        ConvertFollowed(path, ChosenNames({"InnerWall"}), never);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->count, 7u);
}

}  // namespace
