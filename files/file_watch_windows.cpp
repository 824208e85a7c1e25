// file_watch.hpp on Windows: GetFileAttributesExW and the folder's entry
// for the looks, ReadDirectoryChangesW on the folders.

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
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

// The file's index (the NTFS file ID; wine's inode), from its folder's
// entry for it: the folder is opened for a moment, never the file. The
// entry's size and times may lag behind a writer's (NTFS brings them up to
// date as the writer closes the file); the index never changes. Nothing
// when the folder cannot be listed.
std::optional<std::uint64_t> IndexInFolder(const std::string& path) {
    using Query =
        NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                         FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
    // Through the generic function type, which converts to any other.
    static const Query query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryDirectoryFile")));
    const std::size_t slash = path.find_last_of("/\\");
    const bool drive = path.size() >= 2 && path[1] == ':';
    std::wstring leaf = native::Widen(slash != std::string::npos ? path.substr(slash + 1)
                                                                 : path.substr(drive ? 2 : 0));
    // A name with a wildcard in it (which no file has) would match others.
    if (query == nullptr || leaf.empty() || leaf.size() > 32767 ||
        leaf.find_first_of(L"*?<>\"") != std::wstring::npos) {
        return std::nullopt;
    }
    const HANDLE folder =
        ::CreateFileW(native::Widen(FolderOf(path)).c_str(), FILE_LIST_DIRECTORY,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    UNICODE_STRING mask{};
    mask.Length = mask.MaximumLength = static_cast<USHORT>(leaf.size() * sizeof(wchar_t));
    mask.Buffer = leaf.data();
    // Room for the entry and a name of the longest a folder holds (255).
    alignas(LARGE_INTEGER) std::array<char, sizeof(FILE_ID_BOTH_DIR_INFORMATION) + 1024> entry{};
    IO_STATUS_BLOCK status{};
    const NTSTATUS result =
        query(folder, nullptr, nullptr, nullptr, &status, entry.data(),
              static_cast<ULONG>(entry.size()), FileIdBothDirectoryInformation, TRUE, &mask, TRUE);
    ::CloseHandle(folder);
    if (result < 0) {
        return std::nullopt;
    }
    FILE_ID_BOTH_DIR_INFORMATION info;
    std::memcpy(&info, entry.data(), sizeof info);
    return static_cast<std::uint64_t>(info.FileId.QuadPart);
}

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

}  // namespace

FileLook LookAtFile(const std::string& path) {
    // By name, never through a handle of ours: Windows refuses to rename a
    // file over one that any program holds open, and to remove it for good,
    // however the handle shares it (wine as well), so a handle held at the
    // moment an exporter replaces its export would fail the export. The
    // size and times come from the file itself, not from its folder's
    // listing, which NTFS brings up to date only when the writer closes it.
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(native::Widen(path).c_str(), GetFileExInfoStandard, &info)) {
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
    return {.state = FileLook::State::kPresent,
            .size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
            .modified = (Ticks(info.ftLastWriteTime) - kTicksBefore1970) * 100,
            .device = 0,
            // Unknown (0) while the folder is refused: no change by itself.
            .identity = IndexInFolder(path).value_or(0)};
}

FileLook LookAtFileAgain(const std::string& path, const FileLook& last) {
    const FileLook look = LookAtFile(path);
    if (last.state != FileLook::State::kBusy || look.state != FileLook::State::kPresent) {
        return look;
    }
    // Opened for reading as a conversion opens it, only to see whether its
    // writer still holds it unshared, and closed at once: refused, it opens
    // nothing.
    const HANDLE handle =
        ::CreateFileW(native::Widen(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_SHARING_VIOLATION
                   ? FileLook{.state = FileLook::State::kBusy}
                   : look;
    }
    ::CloseHandle(handle);
    return look;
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
