#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "file_error.hpp"
#include "test_files.hpp"

namespace ase2heat::testing {

// Passes when action throws a FileError (or a subclass) with this code and
// exactly this message.
template <typename Action>
::testing::AssertionResult ThrowsFileError(Action&& action, int code, std::string_view message) {
    try {
        action();
    } catch (const FileError& error) {
        if (error.code() == code && error.what() == message) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "FileError " << error.code() << " \"" << error.what() << "\", expected " << code
               << " \"" << message << "\"";
    }
    return ::testing::AssertionFailure() << "no FileError thrown";
}

// Ends the test program, failing, when the test it is made in has not
// finished within its limit: a test of a thread that can hang for good (a
// read started ahead on a pipe that stays silent, and never given up)
// fails in seconds instead of holding the run until ctest's own timeout.
// Such tests take milliseconds; the limit leaves room for a slow machine.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(10))
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!finished_changed_.wait_for(lock, limit, [this] { return finished_; })) {
                  const ::testing::TestInfo* test =
                      ::testing::UnitTest::GetInstance()->current_test_info();
                  std::fprintf(stderr, "%s.%s: still running after %lld s: hung\n",
                               test != nullptr ? test->test_suite_name() : "",
                               test != nullptr ? test->name() : "",
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        finished_changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable finished_changed_;
    bool finished_ = false;
    // Last: it starts once the rest is ready.
    std::thread thread_;
};

}  // namespace ase2heat::testing
