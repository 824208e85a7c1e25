#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// The worker threads of a window: each runs its job on a thread of its
// own. Those done are joined when the next starts, and every one when the
// window goes, after it has set their cancel flags: a job stops soon once
// cancelled, so the window goes at once.
class Workers {
  public:
    Workers() = default;
    ~Workers() {
        for (Worker& worker : workers_) {
            worker.thread.join();
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    template <typename Job>
    void Start(Job job) {
        std::erase_if(workers_, [](Worker& worker) {
            if (!worker.done->load()) {
                return false;
            }
            worker.thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([job = std::move(job), done]() mutable {
            job();
            done->store(true);
        });
        workers_.push_back({std::move(thread), std::move(done)});
    }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
};
