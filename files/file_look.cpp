#include "file_look.hpp"

#ifdef _WIN32
#include <windows.h>

#include "wide_text.hpp"
#else
#include <sys/stat.h>
#endif

namespace ase2heat {

#ifdef _WIN32

FileLook LookAtFile(const std::string& path) noexcept {
    FileLook look;
    try {
        // Opened for no access at all, which no sharing mode refuses and
        // which refuses no one else: 3ds Max may write, rename over or
        // remove the file meanwhile.
        const HANDLE handle = ::CreateFileW(native::Widen(path).c_str(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return look;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = ::GetFileInformationByHandle(handle, &info) != 0 &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        ::CloseHandle(handle);
        if (!known) {
            return look;
        }
        look.state = FileLook::State::kPresent;
        look.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        look.modified =
            static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                      info.ftLastWriteTime.dwLowDateTime);
        look.device = info.dwVolumeSerialNumber;
        look.identity = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    } catch (...) {
        look = FileLook{};  // a name that cannot be made wide looks missing
    }
    return look;
}

bool IsHeldByWriter(int code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

#else

FileLook LookAtFile(const std::string& path) noexcept {
    FileLook look;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return look;
    }
    look.state = FileLook::State::kPresent;
    look.size = static_cast<std::uint64_t>(status.st_size);
    // In nanoseconds, so that exports a moment apart look different.
    look.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    look.device = static_cast<std::uint64_t>(status.st_dev);
    look.identity = static_cast<std::uint64_t>(status.st_ino);
    return look;
}

bool IsHeldByWriter(int) {
    return false;
}

#endif

}  // namespace ase2heat
