#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <vector>

// Jobs a worker thread hands to a window's thread: each waits here, and the
// window is posted message; on it, the window's thread runs them (RunAll).
// A job never travels in the message itself: one posted to a window that
// has gone would be lost with its message, and what it holds never freed.
// Jobs not run by then are dropped with this.
class PostedJobs {
  public:
    PostedJobs(HWND window, UINT message) : window_(window), message_(message) {}
    PostedJobs(const PostedJobs&) = delete;
    PostedJobs& operator=(const PostedJobs&) = delete;

    // On any thread.
    void Post(std::function<void()> job);
    // On the window's thread, at message.
    void RunAll();

  private:
    HWND window_;
    UINT message_;
    std::mutex mutex_;
    std::vector<std::function<void()>> jobs_;
};
