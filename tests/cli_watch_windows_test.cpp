// ase2heat-cli --watch on Windows (under wine), run as a real process: an
// input its writer holds open, unshared, is waited for as one that never
// holds still is, and said after the same time.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "test_files.hpp"
#include "wide_text.hpp"

namespace {

using ase2heat::native::Widen;
using ase2heat::testing::ExamplePath;
using ase2heat::testing::ReadFileBytes;
using ase2heat::testing::WriteFileBytes;
using namespace std::chrono_literals;

// How often text is in the file at path, which a running program writes.
int Occurrences(const std::string& path, const std::string& text) {
    const std::string bytes = ReadFileBytes(path);
    int count = 0;
    for (std::size_t at = bytes.find(text); at != std::string::npos;
         at = bytes.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// Waits until the file at path holds text times times, for at most 20 s.
bool WaitFor(const std::string& path, const std::string& text, int times = 1) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (Occurrences(path, text) < times) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        ::Sleep(10);
    }
    return true;
}

// ase2heat-cli --watch input -o output, its standard error into a file,
// settling in 50 ms; ended (as Ctrl+C would end it) with the test.
class Watch {
  public:
    Watch(const std::string& input, const std::string& output, const std::string& errors) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        error_ =
            ::CreateFileW(Widen(errors).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ::SetEnvironmentVariableW(L"ASE2HEAT_WATCH_SETTLE_MS", L"50");
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        start.hStdOutput = error_;
        start.hStdError = error_;
        std::wstring command = L"\"" + Widen(ASE2HEAT_CLI_PATH) + L"\" --watch \"" + Widen(input) +
                               L"\" -o \"" + Widen(output) + L"\"";
        started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    nullptr, &start, &process_) != 0;
        ::SetEnvironmentVariableW(L"ASE2HEAT_WATCH_SETTLE_MS", nullptr);
    }
    ~Watch() {
        if (started_) {
            ::TerminateProcess(process_.hProcess, 1);
            ::WaitForSingleObject(process_.hProcess, 10000);
            ::CloseHandle(process_.hProcess);
            ::CloseHandle(process_.hThread);
        }
        ::CloseHandle(error_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool started() const { return started_; }

  private:
    HANDLE error_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

TEST(CliWatchWindowsTest, AnInputItsWriterHoldsIsSaidStillBeingWritten) {
    ase2heat::testing::TempDir dir;
    const std::string input = dir / "track.ase";
    const std::string output = dir / "track.txt";
    const std::string errors = dir / "err";
    WriteFileBytes(input, ReadFileBytes(ExamplePath("scene.ase")));
    Watch watch(input, output, errors);
    ASSERT_TRUE(watch.started()) << ::GetLastError();
    ASSERT_TRUE(WaitFor(errors, "Vertex count : 11 written to")) << ReadFileBytes(errors);

    const std::string kSaid = ": Still being written; converted once it holds still for 0.05 s.";
    WriteFileBytes(input, ReadFileBytes(ExamplePath("track.ase")));
    const HANDLE writer = ::CreateFileW(Widen(input).c_str(), GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const auto held = std::chrono::steady_clock::now();
    const bool said = WaitFor(errors, kSaid);
    const auto waited = std::chrono::steady_clock::now() - held;
    ::Sleep(300);
    const int times = Occurrences(errors, kSaid);
    ::CloseHandle(writer);
    ASSERT_TRUE(said) << ReadFileBytes(errors);
    EXPECT_EQ(times, 1) << ReadFileBytes(errors);
    // Ten settling times, as for an input that never holds still.
    EXPECT_GE(waited, 500ms);
    EXPECT_EQ(Occurrences(errors, "File access denied"), 0) << ReadFileBytes(errors);

    ASSERT_TRUE(WaitFor(errors, "Vertex count : 6 written to")) << ReadFileBytes(errors);
    std::string lines = ReadFileBytes(output);
    EXPECT_EQ(lines, ReadFileBytes(ExamplePath("track.txt")));
}

}  // namespace
