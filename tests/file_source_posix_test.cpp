// Reading ahead from pipes: a pipe is read ahead as a file is, and a read
// started ahead is given up, with its thread ended, whenever the conversion
// stops early, even while the pipe stays open and silent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert_ase_file.hpp"
#include "file_source.hpp"
#include "reading_ahead.hpp"
#include "system_calls.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using Lines = std::vector<std::string>;

// The threads of this process (Linux).
std::vector<std::string> Threads() {
    std::vector<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.push_back(entry.path().filename().string());
    }
    return ids;
}

// Bit n - 1 of a SigBlk line of /proc/PID/task/TID/status is signal n.
bool HoldsBack(const std::string& thread, int signal) {
    std::ifstream status("/proc/self/task/" + thread + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) {
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

// Whether a thread of this process holds SIGTERM back, as only the thread
// that reads ahead does here.
bool SomeThreadReadsAhead() {
    const std::vector<std::string> threads = Threads();
    return std::any_of(threads.begin(), threads.end(),
                       [](const std::string& id) { return HoldsBack(id, SIGTERM); });
}

// A pipe whose writing end a thread writes bytes to, in pieces of uneven
// size, and then keeps open (a writer that has gone silent) until Close.
class Pipe {
  public:
    explicit Pipe(std::string bytes, bool stay_open) {
        if (::pipe(ends_) != 0) {
            throw std::runtime_error("pipe");
        }
        writer_ = std::thread([this, bytes = std::move(bytes), stay_open] {
            std::string_view rest = bytes;
            for (std::size_t piece = 1; !rest.empty(); piece = piece * 7 % 100'003) {
                const ssize_t n = ::write(ends_[1], rest.data(), std::min(piece, rest.size()));
                if (n <= 0) {
                    break;
                }
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            if (!stay_open) {
                CloseWritingEnd();
            }
        });
    }
    ~Pipe() {
        WaitWritten();
        CloseWritingEnd();
        ::close(ends_[0]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Waits until every byte is in the pipe, and the writer's thread is over.
    void WaitWritten() {
        if (writer_.joinable()) {
            writer_.join();
        }
    }

    std::string ReadingEnd() const { return "/dev/fd/" + std::to_string(ends_[0]); }

  private:
    void CloseWritingEnd() {
        if (ends_[1] >= 0) {
            ::close(ends_[1]);
            ends_[1] = -1;
        }
    }

    int ends_[2];
    std::thread writer_;
};

// Each test here has a thread that can hang for good, should a read
// started ahead not be given up: the watchdog fails it in seconds. Its own
// thread is there before the threads are counted and after.
class FileSourcePipeTest : public ::testing::Test {
  private:
    testing::Watchdog watchdog_;
};

TEST_F(FileSourcePipeTest, PipesAreReadAheadAndConvertAsReadInTurn) {
    const std::string text = testing::ManyBuffersOfAse();
    const std::vector<std::string> before = Threads();
    Pipe pipe(text, false);
    Lines lines;
    bool read_ahead = false;
    ConvertAseFile(pipe.ReadingEnd(), [&](std::string_view line) {
        lines.emplace_back(line);
        if (lines.size() == 20000) {
            read_ahead = SomeThreadReadsAhead();
        }
    });
    EXPECT_EQ(read_ahead, FileSource(pipe.ReadingEnd()).ReadsAhead());
    EXPECT_TRUE(lines == testing::ConvertedInTurn(text));
    pipe.WaitWritten();
    EXPECT_EQ(Threads().size(), before.size());
}

// The conversion stops early, at a Ctrl-Z or on an error, while the pipe's
// writer neither writes nor closes: the read started ahead is given up at
// once and the reading thread ends with the conversion.
TEST_F(FileSourcePipeTest, EarlyEndsLeaveNoThreadBehindOnASilentPipe) {
    const std::string text = testing::ManyBuffersOfAse();
    const std::size_t cut = text.find('\n', (std::size_t{3} << 20) / 2) + 1;
    const Lines before_cut = testing::ConvertedInTurn(text.substr(0, cut));
    for (const bool by_error : {false, true}) {
        const std::size_t threads = Threads().size();
        Pipe pipe(by_error ? text.substr(0, cut) : text.substr(0, cut) + "\x1A" + "*SHAPE_VERTEX",
                  true);
        Lines lines;
        const auto take = [&](std::string_view line) {
            lines.emplace_back(line);
            if (by_error && lines.size() == before_cut.size()) {
                throw std::runtime_error("the output's disk is full");
            }
        };
        const auto start = std::chrono::steady_clock::now();
        if (by_error) {
            EXPECT_THROW(ConvertAseFile(pipe.ReadingEnd(), take), std::runtime_error);
        } else {
            ConvertAseFile(pipe.ReadingEnd(), take);
        }
        // Not the minutes a writer that stays silent could take.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(lines == before_cut) << "by error " << by_error;
        // The pipe is still open.
        pipe.WaitWritten();
        EXPECT_EQ(Threads().size(), threads) << "by error " << by_error;
    }
}

// The program's ending signals reach its own thread, which removes the
// temporary output files or holds them back meanwhile, never the reading
// thread; a read given up on a silent pipe returns.
TEST_F(FileSourcePipeTest, TheReadingThreadTakesNoEndingSignal) {
    Pipe pipe("", true);
    pipe.WaitWritten();
    FileSource source(pipe.ReadingEnd());
    const std::vector<std::string> before = Threads();
    std::vector<char> buffer(4096);
    source.StartRead(buffer.data(), buffer.size());
    std::vector<std::string> started = Threads();
    ASSERT_EQ(started.size(), before.size() + 1);
    std::erase_if(started, [&](const std::string& id) {
        return std::find(before.begin(), before.end(), id) != before.end();
    });
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        EXPECT_TRUE(HoldsBack(started.front(), signal)) << signal;
        EXPECT_FALSE(HoldsBack(std::to_string(::gettid()), signal)) << signal;
    }
    source.CancelRead();
}

// The writer of a FIFO, started before the CLI opens it: blocked in its
// own open until a reader comes, then quick to write and go. Closing a
// FIFO here waits until that writer has gone, as a slow scheduler might
// make it, so the writer's bytes are in the FIFO and no writer is left.
std::atomic<bool> fifo_writer_gone{false};
const native::SystemCalls real_calls = native::system_calls;

int CloseAfterTheFifoWriter(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        for (int wait = 0; wait < 200 && !fifo_writer_gone; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return real_calls.close(fd);
}

// A FIFO whose writer is already waiting when the converter opens it gives
// that writer's bytes, as cat gives them, whenever the writer writes them.
TEST_F(FileSourcePipeTest, AFifoWhoseWriterIsAlreadyWaitingGivesItsBytes) {
    testing::TempDir dir;
    const std::string fifo = dir / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fifo_writer_gone = false;
    std::atomic<bool> read_done{false};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const std::string line = "*SHAPE_VERTEX_KNOT 0 1 2\n";
        EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fd);
        fifo_writer_gone = true;
        // A converter that lost the bytes waits for a second writer: this
        // one, which writes nothing, so that the test ends.
        for (int wait = 0; wait < 300 && !read_done; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int late = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (late >= 0) {
            ::close(late);
        }
    });
    // The writer is waiting in its open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    native::system_calls.close = CloseAfterTheFifoWriter;
    Lines lines;
    try {
        ConvertAseFile(
            fifo, [&](std::string_view line) { lines.emplace_back(line); },
            native::FifoOpening::kWaitForWriter);
    } catch (...) {
        ADD_FAILURE() << "the conversion failed";
    }
    native::system_calls = real_calls;
    read_done = true;
    writer.join();
    EXPECT_EQ(lines, Lines{"vert(1,2,0)"});
}

// A terminal reports the end of the input, Ctrl-D at the start of a line,
// once: read ahead past the first megabyte, the input ends at the first
// Ctrl-D, as cat ends.
TEST_F(FileSourcePipeTest, ATerminalEndsAtItsFirstEndOfInput) {
    int master = -1, slave = -1;
    char terminal[256];
    ASSERT_EQ(::openpty(&master, &slave, terminal, nullptr, nullptr), 0);
    termios modes{};
    ASSERT_EQ(::tcgetattr(slave, &modes), 0);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // nobody reads the echo
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &modes), 0);
    const std::string line = "*SHAPE_VERTEX_KNOT 0 1 2\n";
    std::string text;
    while (text.size() <= (std::size_t{3} << 19)) {  // 1.5 MiB
        text += line;
    }
    FileSource source(terminal);
    if (!source.ReadsAhead()) {
        GTEST_SKIP() << "one processor: nothing is read ahead";
    }
    std::atomic<bool> converted{false};
    std::atomic<int> ends_typed{0};
    std::thread typist([&] {
        for (std::size_t at = 0; at < text.size(); at += line.size()) {
            ASSERT_EQ(::write(master, text.data() + at, line.size()),
                      static_cast<ssize_t>(line.size()));
        }
        // Ctrl-D, and a second one only if the first was lost.
        for (int wait = 0; !converted; ++wait) {
            if (wait % 300 == 0) {
                ASSERT_EQ(::write(master, "\x04", 1), 1);
                ++ends_typed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::size_t lines = 0;
    ConvertAseSource(source, [&](std::string_view) { ++lines; });
    converted = true;
    typist.join();
    EXPECT_EQ(lines, text.size() / line.size());
    EXPECT_EQ(ends_typed, 1);
    ::close(slave);
    ::close(master);
}

}  // namespace
}  // namespace ase2heat
