// file_watch.hpp on Windows: GetFileInformationByHandle for the looks,
// ReadDirectoryChangesW on the folders.

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "file_watch.hpp"
#include "wide_text.hpp"

namespace ase2heat {

namespace {

// The folder a watch on path watches: what comes before its last slash or
// backslash (kept after a drive or at the root), or the current folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (slash == std::string::npos) {
        return drive ? path.substr(0, 2) + "." : ".";
    }
    const bool at_root = slash == 0 || (drive && slash == 2);
    return path.substr(0, at_root ? slash + 1 : slash);
}

// The FILETIME epoch, 1601, in 100 ns ticks before 1970.
constexpr std::int64_t kTicksBefore1970 = 116444736000000000;

}  // namespace

FileLook LookAtFile(const std::string& path) {
    // Opened for reading as a conversion opens it, so that a file its writer
    // holds unshared shows as busy; sharing deletion too, so that a writer
    // renaming over it meanwhile is not refused.
    const HANDLE handle =
        ::CreateFileW(native::Widen(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        switch (::GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                return {};
            case ERROR_SHARING_VIOLATION:
                return {.state = FileLook::State::kBusy};
            default:
                return {.state = FileLook::State::kPresent};
        }
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known) {
        return {.state = FileLook::State::kPresent};
    }
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    return {
        .state = FileLook::State::kPresent,
        .size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
        .modified = (ticks - kTicksBefore1970) * 100,
        .device = info.dwVolumeSerialNumber,
        .identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool IsHeldByWriter(int code) {
    return code == ERROR_SHARING_VIOLATION;
}

namespace {

// One folder handle and one change request outstanding for each folder;
// a folder whose request fails (it went) is opened again at the next Wait.
class DirectoryChangeFolders final : public FileWatch::Folders {
  public:
    explicit DirectoryChangeFolders(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            const std::string folder = FolderOf(path);
            if (std::none_of(folders_.begin(), folders_.end(),
                             [&](const auto& seen) { return seen->path == folder; })) {
                folders_.push_back(std::make_unique<Folder>(folder));
            }
        }
    }
    DirectoryChangeFolders(const DirectoryChangeFolders&) = delete;
    DirectoryChangeFolders& operator=(const DirectoryChangeFolders&) = delete;

    bool WatchAll() override {
        bool all = true;
        for (auto& folder : folders_) {
            all = folder->Watch() && all;
        }
        return all;
    }

    bool Wait(std::chrono::milliseconds timeout) override {
        const auto milliseconds = static_cast<DWORD>(timeout.count());
        WatchAll();
        std::vector<HANDLE> events;
        for (auto& folder : folders_) {
            if (folder->Watched()) {
                events.push_back(folder->Event());
            }
        }
        if (events.empty()) {
            ::Sleep(milliseconds);
            return false;
        }
        // At most MAXIMUM_WAIT_OBJECTS (64) folders give events; the rest are
        // polled.
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(events.size(), 64));
        const DWORD woke = ::WaitForMultipleObjects(count, events.data(), FALSE, milliseconds);
        if (woke >= WAIT_OBJECT_0 + count) {
            return false;
        }
        // Every folder whose request finished is asked again.
        bool any = false;
        for (auto& folder : folders_) {
            any = folder->Collect() || any;
        }
        return any;
    }

  private:
    class Folder {
      public:
        explicit Folder(std::string folder) : path(std::move(folder)) {
            overlapped_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
        ~Folder() {
            Close();
            if (overlapped_.hEvent != nullptr) {
                ::CloseHandle(overlapped_.hEvent);
            }
        }
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;

        bool Watched() const { return pending_; }
        HANDLE Event() const { return overlapped_.hEvent; }

        // Opens the folder and asks for its next changes, unless asked
        // already; false when it cannot be watched now.
        bool Watch() {
            if (pending_) {
                return true;
            }
            if (overlapped_.hEvent == nullptr) {
                return false;
            }
            if (folder_ == INVALID_HANDLE_VALUE) {
                folder_ = ::CreateFileW(native::Widen(path).c_str(), FILE_LIST_DIRECTORY,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
                if (folder_ == INVALID_HANDLE_VALUE) {
                    return false;
                }
            }
            ::ResetEvent(overlapped_.hEvent);
            // Everything that makes a file in the folder look different.
            pending_ = ::ReadDirectoryChangesW(
                           folder_, changes_.data(), static_cast<DWORD>(changes_.size()), FALSE,
                           FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                               FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                               FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION,
                           nullptr, &overlapped_, nullptr) != 0;
            if (!pending_) {
                Close();
            }
            return pending_;
        }

        // Takes a finished request's result, if it finished: true when
        // something changed (or the list overflowed: something did). The
        // caller looks at its files whatever the changes were.
        bool Collect() {
            if (!pending_ || ::WaitForSingleObject(overlapped_.hEvent, 0) != WAIT_OBJECT_0) {
                return false;
            }
            pending_ = false;
            DWORD got = 0;
            if (!::GetOverlappedResult(folder_, &overlapped_, &got, FALSE)) {
                Close();  // the folder went: opened again at the next Wait
            }
            return true;
        }

        const std::string path;

      private:
        void Close() {
            if (folder_ == INVALID_HANDLE_VALUE) {
                return;
            }
            if (pending_) {
                // The request writes into changes_ until it is cancelled.
                ::CancelIo(folder_);
                DWORD got = 0;
                ::GetOverlappedResult(folder_, &overlapped_, &got, TRUE);
                pending_ = false;
            }
            ::CloseHandle(folder_);
            folder_ = INVALID_HANDLE_VALUE;
        }

        HANDLE folder_ = INVALID_HANDLE_VALUE;
        OVERLAPPED overlapped_{};
        bool pending_ = false;
        alignas(DWORD) std::array<char, 4096> changes_{};
    };

    std::vector<std::unique_ptr<Folder>> folders_;
};

}  // namespace

std::unique_ptr<FileWatch::Folders> FileWatch::WatchFolders(const std::vector<std::string>& paths) {
    return std::make_unique<DirectoryChangeFolders>(paths);
}

}  // namespace ase2heat
