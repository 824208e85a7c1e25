// The Shapes... chooser's rows read off the window's thread: what the reader
// delivers, and a reading given up stopping at its next read.
#include "shape_rows_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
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

// What the reader's thread delivers, kept for the test's thread.
class Deliveries {
  public:
    ShapeRowsReader::Deliver Deliver() {
        return [this](std::uint64_t reading, std::vector<ShapeRow> rows) {
            const std::lock_guard lock(mutex_);
            delivered_.push_back({reading, RowTexts(rows), std::this_thread::get_id()});
            if (reading == awaited_) {
                arrived_.set_value();
            }
        };
    }

    // Waits for reading to be delivered (a minute at most, so that a
    // reading never delivered fails instead of hanging the test).
    bool Await(std::uint64_t reading) {
        std::future<void> arrival;
        {
            const std::lock_guard lock(mutex_);
            awaited_ = reading;
            arrived_ = std::promise<void>();
            arrival = arrived_.get_future();
            for (const Delivery& delivery : delivered_) {
                if (delivery.reading == reading) {
                    return true;  // before it was awaited
                }
            }
        }
        return arrival.wait_for(60s) == std::future_status::ready;
    }

    struct Delivery {
        std::uint64_t reading;
        std::vector<std::string> rows;
        std::thread::id thread;
    };
    std::vector<Delivery> delivered() {
        const std::lock_guard lock(mutex_);
        return delivered_;
    }

  private:
    std::mutex mutex_;
    std::vector<Delivery> delivered_;
    std::uint64_t awaited_ = 0;
    std::promise<void> arrived_;
};

TEST(ShapeRowsReaderTest, DeliversTheRowsOnItsOwnThread) {
    Deliveries deliveries;
    ShapeRowsReader reader(deliveries.Deliver());
    reader.Start(7, kScene);
    ASSERT_TRUE(deliveries.Await(7));
    reader.Stop();
    const auto delivered = deliveries.delivered();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].rows, kSceneRows);
    EXPECT_NE(delivered[0].thread, std::this_thread::get_id());
}

// A reading of another file replaces the one under way; one of a file that
// can no longer be read delivers nothing and leaves the reader working.
TEST(ShapeRowsReaderTest, EachStartReadsTheFileItNames) {
    testing::TempDir dir;
    const std::string many = dir / "many.ase";
    testing::WriteFileBytes(many, ManyScenes(20000));
    Deliveries deliveries;
    ShapeRowsReader reader(deliveries.Deliver());
    reader.Start(1, many);
    reader.Start(2, dir / "missing.ase");
    reader.Start(3, kScene);
    ASSERT_TRUE(deliveries.Await(3));
    reader.Stop();
    const auto delivered = deliveries.delivered();
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back().reading, 3u);
    EXPECT_EQ(delivered.back().rows, kSceneRows);
    for (const auto& delivery : delivered) {
        EXPECT_NE(delivery.reading, 2u);
        if (delivery.reading == 1) {
            EXPECT_EQ(delivery.rows.size(), 60000u);
        }
    }
}

// The window goes while a large file is read: the reader gives the reading
// up and waits for its thread (a thread left running would end the program
// here, and use the deliveries after them under the sanitizers).
TEST(ShapeRowsReaderTest, GoesWhileReading) {
    testing::TempDir dir;
    const std::string many = dir / "many.ase";
    testing::WriteFileBytes(many, ManyScenes(20000));
    for (int i = 0; i < 3; ++i) {
        Deliveries deliveries;
        {
            ShapeRowsReader reader(deliveries.Deliver());
            reader.Start(1, many);
        }
        for (const auto& delivery : deliveries.delivered()) {
            EXPECT_EQ(delivery.rows.size(), 60000u);
        }
    }
}

#ifndef _WIN32
// Stop answers at once: it gives the reading up, and waits only for the read
// under way, never for the rest of the file. Each read of the file waits
// here until the test has begun to stop the reader; the first then takes a
// moment more, in which Stop gives the reading up.
TEST(ShapeRowsReaderTest, StopWaitsOnlyForTheReadUnderWay) {
    const testing::Watchdog watchdog;  // a reading that never starts hangs
    testing::TempDir dir;
    const std::string many = dir / "many.ase";
    testing::WriteFileBytes(many, ManyScenes(20000));  // some 26 reads
    static std::atomic<int> reads;
    static std::atomic<bool> stopping;
    reads = 0;
    stopping = false;
    static const native::SystemCalls real = native::system_calls;
    struct Restore {
        ~Restore() { native::system_calls = real; }
    } restore;
    native::system_calls.read = [](int fd, void* buffer, std::size_t size) -> ssize_t {
        if (++reads == 1) {
            while (!stopping) {
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(200ms);
        }
        return real.read(fd, buffer, size);
    };
    Deliveries deliveries;
    ShapeRowsReader reader(deliveries.Deliver());
    reader.Start(1, many);
    while (reads == 0) {
        std::this_thread::sleep_for(1ms);
    }
    stopping = true;
    reader.Stop();
    EXPECT_TRUE(deliveries.delivered().empty());
    // The read under way, and one the source may have started ahead.
    EXPECT_LE(reads, 2);
}

// A reading given up at any moment, from another thread, as the window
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
