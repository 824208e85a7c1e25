// The Shapes... chooser's rows read by the follower before it converts the
// chosen shapes: the rows ForEachShapeRow gives, and a reading given up
// stopping at its next read.
#include "shape_rows_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert_ase_file.hpp"
#include "file_source.hpp"
#include "test_files.hpp"

#ifndef _WIN32
#include "system_calls.hpp"
#include "test_support.hpp"
#endif

namespace ase2heat::ui {
namespace {

using namespace std::chrono_literals;

const std::string kScene = testing::ExamplePath("scene.ase");

// A row as text, so that a whole listing compares at once.
std::string RowText(const ShapeRow& row) {
    return std::to_string(row.place) + "|" + row.name + "|" + row.groups + "|" +
           std::to_string(row.splines) + "|" + std::to_string(row.vertices) + "|" +
           std::to_string(row.closed);
}

std::vector<std::string> RowTexts(const std::vector<ShapeRow>& rows) {
    std::vector<std::string> texts;
    for (const ShapeRow& row : rows) {
        texts.push_back(RowText(row));
    }
    return texts;
}

const std::vector<std::string> kSceneRows = {"0|Racing line||1|4|0", "1|InnerWall|/Walls|1|4|1",
                                             "2|Pit lane||1|3|0"};

// The bytes of count copies of the scene's shapes, each copy's shapes
// renamed after it.
std::string ManyScenes(int count) {
    const std::string scene = testing::ReadFileBytes(kScene);
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += scene;
    }
    return bytes;
}

// A memory source that sets given_up once it has given give_up_after reads.
class GivingUpAfter : public MemorySource {
  public:
    GivingUpAfter(std::string_view bytes, bool reads_ahead, int give_up_after,
                  std::atomic<bool>& given_up)
        : MemorySource(bytes, 64 * 1024, reads_ahead),
          give_up_after_(give_up_after),
          given_up_(given_up) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = MemorySource::Read(buffer, size);
        if (++reads_ == give_up_after_) {
            given_up_.store(true);
        }
        return n;
    }

    int reads() const { return reads_; }

  private:
    int give_up_after_;
    std::atomic<bool>& given_up_;
    int reads_ = 0;
};

TEST(ReadShapeRowsUnlessGivenUpTest, GivesTheRowsReadShapeRowsGives) {
    const std::string bytes = testing::ReadFileBytes(kScene);
    MemorySource source(bytes, 7);
    const std::atomic<bool> given_up{false};
    const auto rows = ReadShapeRowsUnlessGivenUp(source, given_up);
    ASSERT_TRUE(rows);
    EXPECT_EQ(RowTexts(*rows), kSceneRows);
    EXPECT_EQ(RowTexts(*rows), RowTexts(ReadShapeRows(kScene)));
}

// Given up, the reading reads no more, with or without reading ahead (whose
// rules MemorySource checks), and gives nothing.
TEST(ReadShapeRowsUnlessGivenUpTest, StopsAtTheNextReadOnceGivenUp) {
    const std::string bytes = ManyScenes(3000);  // some 4 MB: reads ahead after the first
    ASSERT_GT(bytes.size(), 3u << 20);
    for (const bool reads_ahead : {false, true}) {
        for (const int after : {1, 2, 20}) {
            std::atomic<bool> given_up{false};
            GivingUpAfter source(bytes, reads_ahead, after, given_up);
            EXPECT_FALSE(ReadShapeRowsUnlessGivenUp(source, given_up));
            EXPECT_EQ(source.reads(), after) << reads_ahead;
        }
    }
    std::atomic<bool> given_up{true};
    GivingUpAfter source(bytes, false, 0, given_up);
    EXPECT_FALSE(ReadShapeRowsUnlessGivenUp(source, given_up));
    EXPECT_EQ(source.reads(), 0);
}

#ifndef _WIN32
// A reading given up at any moment, from another thread, as the follower
// gives one up: wherever the give-up lands (before the first read, in the
// wait for a read started ahead, between reads) the reading ends with no
// read of the file left running into the reader's freed buffers, which the
// sanitizers see, and gives the rows whole or nothing. Each read takes a
// moment of its own, up to half a whole reading's time, so that a read
// started ahead is often still under way when the reading ends.
TEST(ReadShapeRowsUnlessGivenUpTest, GivenUpAtAnyMomentLeavesNoReadRunning) {
    const testing::Watchdog watchdog(std::chrono::seconds(60));
    testing::TempDir dir;
    const std::string path = dir / "scenes.ase";
    testing::WriteFileBytes(path, ManyScenes(2400));  // 3 MiB: each read but the first ahead
    const auto read_whole = [&path] {
        const auto start = std::chrono::steady_clock::now();
        FileSource source(path);
        const std::atomic<bool> never{false};
        EXPECT_EQ(ReadShapeRowsUnlessGivenUp(source, never)->size(), 7200u);
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    // Much longer under the sanitizers.
    static long longest_read;
    longest_read = read_whole() / 2;
    static const native::SystemCalls real = native::system_calls;
    struct Restore {
        ~Restore() { native::system_calls = real; }
    } restore;
    native::system_calls.read = [](int fd, void* buffer, std::size_t size) -> ssize_t {
        static std::atomic<unsigned> next{1};
        const unsigned n = next.fetch_add(1) * 2654435761u;  // spread over the range
        std::this_thread::sleep_for(std::chrono::microseconds(n % (longest_read + 1)));
        return real.read(fd, buffer, size);
    };
    const long whole_reading = read_whole();
    std::mt19937 random(31);
    for (int round = 0; round < 30; ++round) {
        std::atomic<bool> give_up{false};
        // From the reading's start to half as long again as a whole one.
        const auto after = std::chrono::microseconds(random() % (whole_reading * 3 / 2 + 1));
        std::thread giver([&] {
            std::this_thread::sleep_for(after);
            give_up.store(true);
        });
        std::optional<std::vector<ShapeRow>> rows;
        {
            FileSource source(path);
            rows = ReadShapeRowsUnlessGivenUp(source, give_up);
        }
        giver.join();
        if (rows) {
            EXPECT_EQ(rows->size(), 7200u);
        }
    }
    // Both ways out are taken whatever the moments fell on (on a busy
    // machine the reads' times drift from those measured): a reading given
    // up before it starts, and one never given up.
    for (const bool at_once : {true, false}) {
        const std::atomic<bool> give_up{at_once};
        FileSource source(path);
        EXPECT_EQ(ReadShapeRowsUnlessGivenUp(source, give_up).has_value(), !at_once);
    }
}
#endif

}  // namespace
}  // namespace ase2heat::ui
