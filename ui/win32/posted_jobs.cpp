/*
 * Queues jobs under a mutex and wakes the window, whose thread runs them.
 */
#include "posted_jobs.hpp"

#include <utility>

void PostedJobs::Post(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ::PostMessageW(window_, message_, 0, 0);
}

// Taken out first: a job may post another.
void PostedJobs::RunAll() {
    std::vector<std::function<void()>> jobs;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // One message may run several jobs; the messages left over find the queue empty.
        jobs.swap(jobs_);
    }
    for (std::function<void()>& job : jobs) {
        job();
    }
}
