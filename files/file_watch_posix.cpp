// file_watch.hpp on POSIX: stat for the looks; on Linux inotify on the
// folders, elsewhere polling alone.

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "file_watch.hpp"

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace ase2heat {

namespace {

// The folder a watch on path watches: what comes before its last slash
// ("/" for a file at the root), or "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where no events can come: the whole wait, a signal ending it early.
void Sleep(std::chrono::milliseconds timeout) {
    if (timeout.count() > 0) {
        ::usleep(static_cast<useconds_t>(timeout.count()) * 1000);
    }
}

}  // namespace

FileLook LookAtFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        return {.state = FileLook::State::kPresent};
    }
    // A folder is left to the read, which says it cannot be read as one.
    const bool file = S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
    return {.state = file ? FileLook::State::kPresent : FileLook::State::kNotAFile,
            .size = static_cast<std::uint64_t>(info.st_size),
            .modified =
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            .device = static_cast<std::uint64_t>(info.st_dev),
            .identity = static_cast<std::uint64_t>(info.st_ino)};
}

// Nothing locks a file against reading on POSIX: no look is busy.
FileLook LookAtFileAgain(const std::string& path, const FileLook&) {
    return LookAtFile(path);
}

bool IsHeldByWriter(int) {
    return false;
}

#ifdef __linux__

namespace {

// One inotify descriptor for every folder; each folder's watch is added
// again while it fails (the folder not made yet, or made again).
class InotifyFolders final : public FileWatch::Folders {
  public:
    explicit InotifyFolders(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            const std::string folder = FolderOf(path);
            bool known = false;
            for (const Folder& seen : folders_) {
                known = known || seen.path == folder;
            }
            if (!known) {
                folders_.push_back({folder, -1});
            }
        }
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    ~InotifyFolders() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    InotifyFolders(const InotifyFolders&) = delete;
    InotifyFolders& operator=(const InotifyFolders&) = delete;

    bool WatchAll() override {
        bool all = fd_ >= 0;
        for (Folder& folder : folders_) {
            if (folder.watch < 0 && fd_ >= 0) {
                // Everything that makes a file in the folder look different:
                // written, closed after writing, its attributes changed,
                // made, removed, renamed in or out; and the folder itself
                // going, after which its watch is added again.
                folder.watch = ::inotify_add_watch(fd_, folder.path.c_str(),
                                                   IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                                       IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
            }
            all = all && folder.watch >= 0;
        }
        return all;
    }

    bool Wait(std::chrono::milliseconds timeout) override {
        WatchAll();
        if (fd_ < 0) {
            Sleep(timeout);
            return false;
        }
        pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) {
            return false;  // the time ran out, or a signal the program goes on after
        }
        return Drain();
    }

  private:
    struct Folder {
        std::string path;
        int watch;  // -1 while the folder has none
    };

    // Reads every event waiting; the caller looks at its files whatever
    // they were. A folder that went has its watch added again next time.
    bool Drain() {
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                return any;
            }
            any = true;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                    Forget(event->wd);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void Forget(int watch) {
        for (Folder& folder : folders_) {
            if (folder.watch == watch) {
                ::inotify_rm_watch(fd_, watch);
                folder.watch = -1;
            }
        }
    }

    std::vector<Folder> folders_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<FileWatch::Folders> FileWatch::WatchFolders(const std::vector<std::string>& paths) {
    return std::make_unique<InotifyFolders>(paths);
}

#else

namespace {

// No change events: the caller looks at each polling interval.
class PolledFolders final : public FileWatch::Folders {
  public:
    bool WatchAll() override { return false; }
    bool Wait(std::chrono::milliseconds timeout) override {
        Sleep(timeout);
        return false;
    }
};

}  // namespace

std::unique_ptr<FileWatch::Folders> FileWatch::WatchFolders(const std::vector<std::string>&) {
    return std::make_unique<PolledFolders>();
}

#endif

}  // namespace ase2heat
