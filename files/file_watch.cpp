/*
 * Waits for folder changes through the Folders object that WatchFolders supplies for the system.
 */
#include "file_watch.hpp"

#include <algorithm>

namespace ase2heat {

FileWatch::FileWatch(const std::vector<std::string>& paths,
                     std::chrono::milliseconds polling_interval)
    : polling_interval_(polling_interval), folders_(WatchFolders(paths)) {
    folders_->WatchAll();
}

FileWatch::~FileWatch() = default;

bool FileWatch::Wait(std::chrono::milliseconds timeout) {
    // With a 1000 ms interval, 5000 waits at most 1000 and -5 becomes 0.
    return folders_->Wait(std::clamp(timeout, std::chrono::milliseconds(0), polling_interval_));
}

bool FileWatch::AllFoldersWatched() const {
    return folders_->WatchAll();
}

}  // namespace ase2heat
