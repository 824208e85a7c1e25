// ase2heat-cli --watch run as a real process, with the exports a modder's
// 3ds Max makes: written in place over a while, renamed over the name,
// removed and made again, in bursts. Each test sets the settling time
// (ASE2HEAT_WATCH_SETTLE_MS) to what it needs, and waits for the watch's
// lines rather than for the clock, except where it shows that nothing more
// happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_run.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using namespace std::chrono_literals;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// An export with one shape named name and count vertex lines, and the
// lines ase2heat converts it to.
std::string Export(const std::string& name, int count) {
    std::string text = "*3DSMAX_ASCIIEXPORT\t200\r\n*SHAPEOBJECT {\r\n*NODE_NAME \"" + name +
                       "\"\r\n*SHAPE_LINE 0 {\r\n";
    for (int i = 0; i < count; ++i) {
        text += "*SHAPE_VERTEX_KNOT\t" + std::to_string(i) + "\t" + std::to_string(i) + ".5\t-" +
                std::to_string(i) + "\t0.0\r\n";
    }
    return text + "}\r\n}\r\n";
}

std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "vert(" + std::to_string(i) + ".5,-" + std::to_string(i) + ",0)\r\n";
    }
    return text;
}

// Writes bytes to a new file beside path and renames it over path, as an
// exporter that writes a copy first does: the name never holds part of it.
void RenameOver(const std::string& path, const std::string& bytes) {
    WriteFileBytes(path + ".part", bytes);
    std::filesystem::rename(path + ".part", path);
}

// Writes bytes over path in place, as 3ds Max writes a large scene: in
// pieces, each flushed, with a pause after each, in which between runs.
template <typename Between>
void WriteSlowly(const std::string& path, const std::string& bytes, std::size_t pieces,
                 std::chrono::milliseconds pause, Between between) {
    std::ofstream writer(path, std::ios::binary | std::ios::trunc);
    const std::size_t piece = bytes.size() / pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        writer.write(bytes.data() + at,
                     static_cast<std::streamsize>(std::min(bytes.size() - at, piece)));
        writer.flush();
        std::this_thread::sleep_for(pause);
        between();
    }
}

// ase2heat-cli --watch running in the background, its standard error in a
// file; ended by SIGTERM at the end of the test if still running.
class WatchingCli {
  public:
    WatchingCli(const TempDir& dir, std::vector<std::string> args,
                std::chrono::milliseconds settling,
                const std::vector<std::pair<std::string, std::string>>& environment = {})
        : err_path_(dir / "watch.err") {
        args.insert(args.begin(), "--watch");
        const pid_t pid = ::fork();
        if (pid == 0) {
            // As from a shell: every signal at its default, none held back.
            for (int signal = 1; signal < NSIG; ++signal) {
                std::signal(signal, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::setenv("ASE2HEAT_WATCH_SETTLE_MS", std::to_string(settling.count()).c_str(), 1);
            for (const auto& [variable, value] : environment) {
                ::setenv(variable.c_str(), value.c_str(), 1);
            }
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open((dir / "watch.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) {
                ::_exit(127);
            }
            ExecCli(args, CliRun{}, in, out, err);
        }
        pid_ = pid;
    }
    ~WatchingCli() {
        if (pid_ > 0) {
            Stop();
        }
    }
    WatchingCli(const WatchingCli&) = delete;
    WatchingCli& operator=(const WatchingCli&) = delete;

    std::string Err() const {
        std::error_code ignored;
        return std::filesystem::exists(err_path_, ignored) ? ReadFileBytes(err_path_) : "";
    }

    // The conversions said so far.
    int Conversions() const {
        const std::string err = Err();
        int count = 0;
        for (std::size_t at = 0; (at = err.find("Vertex count : ", at)) != std::string::npos;
             ++at) {
            ++count;
        }
        return count;
    }

    // Waits until standard error holds text (as many times as given), for
    // at most a long while; true when it came.
    bool WaitFor(const std::string& text, int times = 1) const {
        for (auto waited = 0ms; waited < 20000ms; waited += 2ms) {
            const std::string err = Err();
            int found = 0;
            for (std::size_t at = 0; (at = err.find(text, at)) != std::string::npos; ++at) {
                ++found;
            }
            if (found >= times) {
                return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    bool WaitForConversions(int n) const { return WaitFor("Vertex count : ", n); }

    // Waits for the watch to end by itself; its wait status.
    int WaitForEnd() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    int Stop(int signal = SIGTERM) {
        ::kill(pid_, signal);
        return WaitForEnd();
    }

    // The process's memory now, in KiB (its resident set).
    long ResidentKib() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stol(line.substr(6));
            }
        }
        return -1;
    }

    // The processor time the process has used, in clock ticks.
    long CpuTicks() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        const std::string line((std::istreambuf_iterator<char>(stat)),
                               std::istreambuf_iterator<char>());
        // After "pid (name) ", utime and stime are the 12th and 13th fields.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            ticks += i >= 12 ? std::stol(field) : 0;
        }
        return ticks;
    }

    pid_t pid() const { return pid_; }

  private:
    std::string err_path_;
    pid_t pid_ = -1;
};

TEST(CliWatchTest, ConvertsAtOnceThenEachNewExport) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string out = dir / "track.txt";
    const std::string svg = dir / "track.svg";
    WriteFileBytes(in, Export("Line01", 3));
    // Exported long ago: converted without waiting to settle.
    std::filesystem::last_write_time(in, std::filesystem::last_write_time(in) - 1h);
    WatchingCli watch(dir, {in, "-o", out, "--svg", svg}, 60s);
    ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(3));
    EXPECT_NE(ReadFileBytes(svg).find("<svg"), std::string::npos);
    // "14:03:27 Vertex count : 3 written to OUT and SVG"
    const std::string err = watch.Err();
    ASSERT_GE(err.size(), 9u);
    EXPECT_TRUE(std::isdigit(err[0]) && err[2] == ':' && err[5] == ':' && err[8] == ' ') << err;
    EXPECT_EQ(err.substr(9), "Vertex count : 3 written to " + out + " and " + svg + "\n");
}

// A watched export with no vertex lines says why after its count, each
// time, as a single conversion does.
TEST(CliWatchTest, ACountOfZeroSaysWhy) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string out = dir / "track.txt";
    WriteFileBytes(in, "*GEOMOBJECT {\r\n*NODE_NAME \"Box01\"\r\n}\r\n");
    std::filesystem::last_write_time(in, std::filesystem::last_write_time(in) - 1h);
    WatchingCli watch(dir, {in, "-o", out}, 100ms);
    ASSERT_TRUE(watch.WaitFor("shape objects")) << watch.Err();
    const std::string err = watch.Err();
    ASSERT_GE(err.size(), 9u);
    EXPECT_EQ(err.substr(9), "Vertex count : 0 written to " + out + "\nase2heat-cli: " + in +
                                 ": It holds no shape objects, so no vertex lines: export the "
                                 "spline shapes with the scene, not only its meshes.\n");
}

// A large scene written in place over a while, with pauses shorter than
// the settling time: only the whole export is converted, once.
TEST(CliWatchTest, ASlowInPlaceWriterIsConvertedOnlyWhenDone) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string out = dir / "track.txt";
    RenameOver(in, Export("Line01", 2));
    WatchingCli watch(dir, {in, "-o", out}, 600ms);
    ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
    ASSERT_EQ(ReadFileBytes(out), Lines(2));

    WriteSlowly(in, Export("Line01", 4000), 20, 30ms, [&] {
        // Never half an export in the output, while it is written.
        EXPECT_EQ(ReadFileBytes(out), Lines(2));
    });
    ASSERT_TRUE(watch.WaitForConversions(2)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(4000));
    EXPECT_NE(watch.Err().find("Vertex count : 4000 written"), std::string::npos) << watch.Err();
    std::this_thread::sleep_for(1200ms);  // two settling times: nothing more
    EXPECT_EQ(watch.Conversions(), 2) << watch.Err();
}

// Without a settling time the same writer is caught part-way: the settling
// is what keeps half an export out.
TEST(CliWatchTest, WithoutSettlingTheSlowWriterIsCaughtPartWay) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    RenameOver(in, Export("Line01", 2));
    WatchingCli watch(dir, {in, "-o", dir / "track.txt"}, 0ms);
    ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
    WriteSlowly(in, Export("Line01", 4000), 5, 100ms, [] {});
    ASSERT_TRUE(watch.WaitFor("Vertex count : 4000 written")) << watch.Err();
    EXPECT_GT(watch.Conversions(), 2) << watch.Err();
}

// Each way an export reaches the name: renamed over it, removed and made
// again, made only after the watch started; while it is missing the
// output stays as it was.
TEST(CliWatchTest, FollowsRenamesRemovalAndAnInputMadeLater) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string out = dir / "track.txt";
    WriteFileBytes(out, "old");
    WatchingCli watch(dir, {in, "-o", out}, 100ms);
    ASSERT_TRUE(watch.WaitFor(in + ": File not found. Watching for it.\n")) << watch.Err();
    RenameOver(in, Export("Line01", 1));
    ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(1));

    RenameOver(in, Export("Line01", 2));
    ASSERT_TRUE(watch.WaitForConversions(2)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(2));

    std::filesystem::remove(in);
    ASSERT_TRUE(watch.WaitFor(": File not found. Watching for it.\n", 2)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(2));
    WriteFileBytes(in, Export("Line01", 3));
    ASSERT_TRUE(watch.WaitForConversions(3)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(3));

    // Made again with the very bytes it had: converted again all the same.
    std::filesystem::remove(in);
    ASSERT_TRUE(watch.WaitFor(": File not found. Watching for it.\n", 3)) << watch.Err();
    WriteFileBytes(in, Export("Line01", 3));
    ASSERT_TRUE(watch.WaitForConversions(4)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(3));
}

// Exports in quick succession, each before the last settled: the last one
// is converted, once.
TEST(CliWatchTest, ABurstOfExportsConvertsTheLast) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string out = dir / "track.txt";
    RenameOver(in, Export("Line01", 1));
    WatchingCli watch(dir, {in, "-o", out}, 400ms);
    ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
    for (int count = 2; count <= 8; ++count) {
        RenameOver(in, Export("Line01", count));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(watch.WaitForConversions(2)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(8));
    std::this_thread::sleep_for(800ms);  // two settling times: nothing more
    EXPECT_EQ(watch.Conversions(), 2) << watch.Err();
    EXPECT_NE(watch.Err().find("Vertex count : 8 written"), std::string::npos) << watch.Err();
}

// An export that fails, or that lacks a --shape name, is said and leaves
// the output; the watch goes on and the next good export converts.
TEST(CliWatchTest, ErrorsLeaveTheOutputAndTheWatchGoesOn) {
    TempDir dir;
    const std::string in = dir / "scene.ase";
    const std::string out = dir / "line.txt";
    RenameOver(in, Export("Racing line", 2));
    WatchingCli watch(dir, {"--shape", "Racing line", in, "-o", out}, 50ms);
    ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(2));

    RenameOver(in, Export("Pit lane", 5));
    ASSERT_TRUE(watch.WaitFor(in + ": No shape or group is named \"Racing line\". Its shapes are "
                                   "named \"Pit lane\".\n"))
        << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(2));

    RenameOver(in, Export("Racing line", 4));
    ASSERT_TRUE(watch.WaitForConversions(2)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(4));

    // A folder in the export's place cannot be read.
    std::filesystem::remove(in);
    std::filesystem::create_directory(in);
    ASSERT_TRUE(watch.WaitFor(in + ": ")) << watch.Err();
    std::filesystem::remove(in);
    RenameOver(in, Export("Racing line", 1));
    ASSERT_TRUE(watch.WaitForConversions(3)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(1));
    // Each error said once, however long the export stays as it is.
    const std::string err = watch.Err();
    EXPECT_EQ(err.find("No shape"), err.rfind("No shape")) << err;
}

// An export that never holds still (a writer adding to it every 20 ms, a
// file that grows for ever) is never read; after ten settling times the
// watch says once why nothing comes, and converts when it stops.
TEST(CliWatchTest, AnExportThatNeverHoldsStillIsSaidOnce) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string out = dir / "track.txt";
    RenameOver(in, Export("Line01", 1));
    WatchingCli watch(dir, {in, "-o", out}, 100ms);
    ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
    const std::string still_written =
        "ase2heat-cli: " + in + ": Still being written; converted once it holds still for 0.1 s.\n";
    // Written for 2.4 s, 24 settling times, never still for one.
    WriteSlowly(in, Export("Line01", 2000), 120, 20ms,
                [&] { EXPECT_EQ(ReadFileBytes(out), Lines(1)); });
    ASSERT_TRUE(watch.WaitForConversions(2)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(2000));
    const std::string err = watch.Err();
    ASSERT_NE(err.find(still_written), std::string::npos) << err;
    EXPECT_EQ(err.find(still_written), err.rfind(still_written)) << err;
    EXPECT_LT(err.find(still_written), err.find("Vertex count : 2000")) << err;
    // With -q the watch says nothing but errors.
    TempDir quiet_dir;
    WatchingCli quiet(quiet_dir, {"-q", in, "-o", quiet_dir / "quiet.txt"}, 100ms);
    for (int i = 0; i < 80; ++i) {  // 1.6 s
        WriteFileBytes(in, Export("Line01", 1 + i % 2));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(quiet.Err(), "");
}

// A FIFO (or a device) in the input's place has no end to wait for and
// cannot settle: the watch says so once, never opens it, and follows the
// name until an export is saved there again.
TEST(CliWatchTest, AFifoInTheInputsPlaceIsSaidNotRead) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string other = dir / "other.ase";
    const std::string out = dir / "track.txt";
    RenameOver(in, Export("A", 1));
    RenameOver(other, Export("B", 1));
    WatchingCli watch(dir, {"--shape", "A", "--shape", "B", in, other, "-o", out}, 50ms);
    ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
    std::filesystem::remove(in);
    ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
    const std::string not_a_file = "ase2heat-cli: " + in +
                                   ": Not a regular file (a FIFO or a device). Watching for an "
                                   "export saved in its place.\n";
    ASSERT_TRUE(watch.WaitFor(not_a_file)) << watch.Err();
    // The other input is still followed meanwhile, and nothing opened the
    // FIFO: a writer would find no reader.
    RenameOver(other, Export("B", 2));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(::open(in.c_str(), O_WRONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(ReadFileBytes(out), Lines(1) + Lines(1));
    RenameOver(in, Export("A", 3));
    ASSERT_TRUE(watch.WaitForConversions(2)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(out), Lines(3) + Lines(2));
    EXPECT_EQ(watch.Err().find(not_a_file), watch.Err().rfind(not_a_file)) << watch.Err();
}

// Settings far beyond any disk's pace (a slip of the keyboard) are held
// to a day: a polling interval of 2^32 s, 0 ms to a 32-bit wait, does not
// spin while nothing changes, and a settling time at the clock's end
// still waits instead of overflowing into none.
TEST(CliWatchTest, HugeSettingsAreHeldToADay) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    RenameOver(in, Export("Line01", 1));
    std::filesystem::last_write_time(in, std::filesystem::last_write_time(in) - 1h);
    {
        WatchingCli watch(dir, {in, "-o", dir / "track.txt"}, 0ms,
                          {{"ASE2HEAT_WATCH_POLL_MS", "4294967296000"}});
        ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
        const long before = watch.CpuTicks();
        std::this_thread::sleep_for(500ms);
        EXPECT_LT(watch.CpuTicks() - before, 10) << "ticks of processor time in 0.5 s, idle";
    }
    RenameOver(in, Export("Line01", 2));
    WatchingCli watch(dir, {in, "-o", dir / "track.txt"}, std::chrono::milliseconds::max());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(watch.Conversions(), 0) << watch.Err();
}

// A setting that is not a whole number of milliseconds is a usage error,
// said before anything is converted, not a silent second.
TEST(CliWatchTest, ASettingThatIsNoNumberEndsItAtOnce) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    RenameOver(in, Export("Line01", 1));
    for (const char* variable : {"ASE2HEAT_WATCH_SETTLE_MS", "ASE2HEAT_WATCH_POLL_MS"}) {
        for (const char* value : {"abc", "-5", "2s", "1.5"}) {
            WatchingCli watch(dir, {in, "-o", dir / "track.txt"}, 0ms, {{variable, value}});
            const std::string says = std::string("ase2heat-cli: ") + variable + " is '" + value +
                                     "', not a whole number of milliseconds (try "
                                     "'ase2heat-cli --help')\n";
            ASSERT_TRUE(watch.WaitFor(says)) << watch.Err();
            const int status = watch.WaitForEnd();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << variable << "=" << value;
            EXPECT_EQ(watch.Err(), says);
            EXPECT_FALSE(std::filesystem::exists(dir / "track.txt"));
        }
    }
}

// Without -o each conversion follows the last on standard output, whole;
// one that fails adds nothing, not even the lines chosen before it failed.
TEST(CliWatchTest, StandardOutputGetsEachConversionWhole) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string other = dir / "other.ase";
    RenameOver(in, Export("A", 1));
    RenameOver(other, Export("C", 1));
    WatchingCli watch(dir, {"--shape", "A", in, other}, 50ms);
    ASSERT_TRUE(watch.WaitForConversions(1)) << watch.Err();
    // The second input cannot be read: the first's lines stay unwritten.
    RenameOver(in, Export("A", 5));
    std::filesystem::remove(other);
    std::filesystem::create_directory(other);
    ASSERT_TRUE(watch.WaitFor("ase2heat-cli: " + other + ": File access denied.\n")) << watch.Err();
    // The first input changes while the second still cannot be read, so
    // the one conversion that can follow is of both as they end.
    RenameOver(in, Export("A", 2));
    std::filesystem::remove(other);
    RenameOver(other, Export("C", 1));
    ASSERT_TRUE(watch.WaitForConversions(2)) << watch.Err();
    EXPECT_EQ(ReadFileBytes(dir / "watch.out"), Lines(1) + Lines(2));
    EXPECT_NE(watch.Err().find(" written to standard output\n"), std::string::npos) << watch.Err();
}

// (Its usage errors are CliTest.UsageHelpAndVersion's.)
TEST(CliWatchTest, AnOutputThatCannotBeWrittenEndsIt) {
    TempDir dir;
    const std::string in = dir / "track.ase";
    RenameOver(in, Export("Line01", 1));
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{"-o", dir / "no folder/out.txt"},
          std::vector<std::string>{"-o", dir / "out.txt", "--svg", dir / "out.txt"},
          // Converted again after every conversion, for ever.
          std::vector<std::string>{"-o", dir / "out.txt", "--svg", dir / "./track.ase"}}) {
        std::vector<std::string> args = outputs;
        args.push_back(in);
        WatchingCli watch(dir, args, 0ms);
        const int status = watch.WaitForEnd();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << watch.Err();
        EXPECT_NE(watch.Err().find("ase2heat-cli: "), std::string::npos) << watch.Err();
        EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
        EXPECT_EQ(ReadFileBytes(in), Export("Line01", 1));
    }
    WatchingCli watch(dir, {in, "-o", dir / "out.txt", "--svg", in}, 0ms);
    watch.WaitForEnd();
    EXPECT_EQ(watch.Err(),
              "ase2heat-cli: " + in + ": Names the same file as the input " + in + ".\n");
}

// SIGTERM and Ctrl+C end the watch at once, while it waits or in the middle
// of a conversion (held there by an output FIFO that nobody reads), leaving
// nothing but the old output behind.
TEST(CliWatchTest, EndingSignalsEndItAtOnceLeavingNothingBehind) {
    for (const int signal : {SIGTERM, SIGINT}) {
        TempDir dir;
        const std::string in = dir / "track.ase";
        const std::string out = dir / "track.txt";
        RenameOver(in, Export("Line01", 2));
        WatchingCli watch(dir, {"-q", in, "-o", out}, 0ms);
        for (int i = 0; i < 2000 && !std::filesystem::exists(out); ++i) {
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_EQ(ReadFileBytes(out), Lines(2));
        std::this_thread::sleep_for(50ms);  // waiting for the next export
        const auto start = std::chrono::steady_clock::now();
        const int status = watch.Stop(signal);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << watch.Err();
        EXPECT_EQ(watch.Err(), "");
    }

    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string fifo = dir / "track.fifo";
    const std::string svg = dir / "track.svg";
    RenameOver(in, Export("Line01", 8000));
    WriteFileBytes(svg, "old");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that reads nothing: the conversion's lines fill the FIFO,
    // and it waits there for room with the new picture begun beside the old.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WatchingCli watch(dir, {"-q", in, "-o", fifo, "--svg", svg}, 0ms);
    // The conversion has its new picture open (without a name, or hidden
    // beside the old one) while it waits.
    bool converting = false;
    for (int i = 0; i < 2000 && !converting; ++i) {
        std::error_code ignored;
        for (const auto& fd : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(watch.pid()) + "/fd", ignored)) {
            const std::string target = std::filesystem::read_symlink(fd, ignored).string();
            converting = converting || target.find(dir.path().string() + "/#") == 0 ||
                         target.find("(deleted)") != std::string::npos ||
                         target.find("/.ase2heat-") != std::string::npos;
        }
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(converting);
    const int status = watch.Stop(SIGTERM);
    ::close(reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(ReadFileBytes(svg), "old");
    // The input, the FIFO, the old picture and the watch's own two files.
    EXPECT_EQ(testing::EntryCount(dir.path()), 5);
}

// Memory stays as it was after the first exports however many follow.
TEST(CliWatchTest, MemoryStaysFlatOverThousandsOfExports) {
    if (testing::kSanitized) {
        GTEST_SKIP() << "the sanitizers' own memory grows with every allocation they track";
    }
    TempDir dir;
    const std::string in = dir / "track.ase";
    const std::string out = dir / "track.txt";
    const std::string svg = dir / "track.svg";
    RenameOver(in, Export("Line01", 50));
    WatchingCli watch(dir, {"-q", "--shape", "Line01", in, "-o", out, "--svg", svg}, 0ms);
    const auto export_and_wait = [&](int n) {
        RenameOver(in, Export("Line01", 50 + n % 7));
        // The output takes the new export's place.
        for (int i = 0; i < 5000; ++i) {
            if (std::filesystem::exists(out) && ReadFileBytes(out) == Lines(50 + n % 7)) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    };
    for (int n = 1; n <= 200; ++n) {
        ASSERT_TRUE(export_and_wait(n)) << n;
    }
    const long after_first = watch.ResidentKib();
    for (int n = 201; n <= 3000; ++n) {
        ASSERT_TRUE(export_and_wait(n)) << n;
    }
    const long after_all = watch.ResidentKib();
    EXPECT_LT(after_all - after_first, 256)
        << after_first << " KiB after 200 exports, " << after_all << " KiB after 3000";
}

}  // namespace
}  // namespace ase2heat
