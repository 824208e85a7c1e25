#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "file_error.hpp"
#include "native_file.hpp"
#include "wide_text.hpp"

namespace ase2heat::native {

// Names as the system takes them (wide_text.hpp).
std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(),
                          static_cast<int>(wide.size()));
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    std::string narrow(
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(),
                          static_cast<int>(narrow.size()), nullptr, nullptr);
    return narrow;
}

namespace {

HANDLE Win(Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

Handle Ours(HANDLE handle) {
    return reinterpret_cast<Handle>(handle);
}

int LastError() {
    return static_cast<int>(::GetLastError());
}

std::string SystemMessage(int code) {
    wchar_t* text = nullptr;
    const DWORD size = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        size > 0 ? Narrow(std::wstring_view(text, size)) : "Error " + std::to_string(code);
    ::LocalFree(text);
    return message;
}

CannotCreateFileError CannotCreate(const std::string& path, int code) {
    return CannotCreateFileError(path, code, SystemMessage(code));
}

// Devices such as NUL or CON, and pipes, are not disk files. Opened for a
// moment, sharing everything, since the name may be an input's too.
bool IsDiskFileOrMissing(const std::string& path) {
    const HANDLE handle = ::CreateFileW(
        Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return true;
    }
    const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    ::CloseHandle(handle);
    return disk;
}

HANDLE CreateForWriting(const std::string& path) {
    const HANDLE handle = ::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw CannotCreate(path, LastError());
    }
    return handle;
}

// Closes a written file; a failure throws OutputFileError ("Stream write
// error").
void Close(Handle handle) {
    if (!::CloseHandle(Win(handle))) {
        throw StreamWriteError(LastError());
    }
}

// ---- Temporary files that Ctrl+C or closing the console must not leave ----

// The console's handler runs on a thread of its own at any moment, so the
// table is fixed in size and a slot's name is complete before the slot is
// marked used.
struct PendingRemoval {
    std::atomic<bool> used{false};
    wchar_t path[32768];
};
PendingRemoval pending_removals[4];

void RemoveOnConsoleEvent(const std::string& path) {
    const std::wstring wide = Widen(path);
    if (wide.size() >= std::size(pending_removals[0].path)) {
        return;
    }
    for (PendingRemoval& slot : pending_removals) {
        if (!slot.used.load()) {
            std::copy(wide.begin(), wide.end(), slot.path);
            slot.path[wide.size()] = L'\0';
            slot.used.store(true);
            return;
        }
    }
}

void KeepOnConsoleEvent(const std::string& path) {
    const std::wstring wide = Widen(path);
    for (PendingRemoval& slot : pending_removals) {
        if (slot.used.load() && wide == slot.path) {
            slot.used.store(false);
        }
    }
}

std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

}  // namespace

Handle StandardInput() {
    return Ours(::GetStdHandle(STD_INPUT_HANDLE));
}

Handle StandardOutput() {
    return Ours(::GetStdHandle(STD_OUTPUT_HANDLE));
}

std::string SystemErrorText(int code) {
    return SystemMessage(code);
}

namespace {

OutputFileError CannotMakeScratchFile(const std::string& folder, int code) {
    return OutputFileError(OutputFileError(code, "Cannot create a temporary file"),
                           TemporaryFolderPlace(folder));
}

}  // namespace

ScratchFile MakeScratchFile() {
    std::wstring folder(MAX_PATH + 1, L'\0');
    folder.resize(::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()));
    std::wstring name(MAX_PATH + 1, L'\0');
    if (folder.empty() || ::GetTempFileNameW(folder.c_str(), L"ase", 0, name.data()) == 0) {
        throw CannotMakeScratchFile(Narrow(folder), LastError());
    }
    // Deleted as it closes, whatever ends the program; kept in memory while
    // the system has room.
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int code = LastError();
        ::DeleteFileW(name.c_str());
        throw CannotMakeScratchFile(Narrow(folder), code);
    }
    return {Ours(handle), Narrow(folder)};
}

void Seek(Handle handle, std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        !::SetFilePointerEx(Win(handle), to, nullptr, FILE_BEGIN)) {
        throw FileError(offset > static_cast<std::uint64_t>(INT64_MAX) ? ERROR_NEGATIVE_SEEK
                                                                       : LastError());
    }
}

void Rewind(Handle handle) {
    Seek(handle, 0);
}

// Windows has no FIFO in its file system.
Handle OpenForReading(const std::string& path, FifoOpening) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder fails as access denied.
    // Deleting is shared too, so that an exporter removing the file while
    // it is read is not refused. A rename of a new export over the name is
    // refused while the file is open, however it is shared (wine too): so
    // nothing holds an input open longer than its one reading, and a look
    // never opens it (LookAtFile).
    const HANDLE handle = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw FileError(LastError());
    }
    return Ours(handle);
}

std::size_t ReadSome(Handle handle, char* buffer, std::size_t size) {
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(Win(handle), buffer, wanted, &read, nullptr)) {
        const int code = LastError();
        // The writing end of a pipe closing is the end of the input.
        if (code == ERROR_BROKEN_PIPE) {
            return 0;
        }
        throw FileError(code);
    }
    return read;
}

int NotAFileError() {
    return ERROR_ACCESS_DENIED;
}

std::optional<std::uint64_t> RegularFileSize(Handle handle) {
    LARGE_INTEGER size{};
    if (::GetFileType(Win(handle)) != FILE_TYPE_DISK || !::GetFileSizeEx(Win(handle), &size)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t ReadSomeAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size) {
    // On a handle opened for synchronous reads, the offset of an OVERLAPPED
    // is where the read starts; the call still waits for it.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(Win(handle), buffer, wanted, &read, &at)) {
        const int code = LastError();
        if (code == ERROR_HANDLE_EOF) {
            return 0;
        }
        throw FileError(code);
    }
    return read;
}

unsigned ProcessorCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) {
        return 1;
    }
    unsigned count = 0;
    for (; process != 0; process &= process - 1) {
        ++count;
    }
    return count;
}

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; words != nullptr && i < count; ++i) {
        arguments.push_back(Narrow(words[i]));
    }
    ::LocalFree(words);
    return arguments;
}

std::vector<std::string> SystemNameForms(const std::string& utf8) {
    const std::wstring wide = Widen(utf8);
    if (wide.empty()) {
        return {};
    }
    const int wide_size = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size,
                                           nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) {
        return {};
    }
    std::string code_page(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, code_page.data(),
                          size, nullptr, &lossy);
    if (lossy || code_page == utf8) {
        return {};
    }
    return {code_page};
}

// Windows hands out no closed standard handle's number to a new file.
void ReserveStandardHandles() {}

void RemoveTemporaryFilesOnSignals() {
    ::SetConsoleCtrlHandler(RemovePendingFilesOnConsoleEvent, TRUE);
}

BOOL WINAPI RemovePendingFilesOnConsoleEvent(DWORD) {
    for (const PendingRemoval& slot : pending_removals) {
        if (slot.used.load()) {
            ::DeleteFileW(slot.path);
        }
    }
    // Not handled here: the system's own handler then ends the program, as
    // the event would have.
    return FALSE;
}

OutputTarget OpenOutput(const std::string& path) {
    if (!IsDiskFileOrMissing(path)) {
        return {.kind = OutputTarget::Kind::kDirect,
                .handle = Ours(CreateForWriting(path)),
                .owned = true};
    }
    // Refused, as cmd's ">" refuses it, when the file is marked read-only,
    // although its folder would let a new file take its place.
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throw CannotCreate(path, ERROR_ACCESS_DENIED);
    }
    // The name does not grow with the named file's.
    static std::atomic<unsigned> counter{0};
    for (;;) {
        const std::string name = FolderOf(path) + "\\.ase2heat-" +
                                 std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++) + ".tmp";
        // Shared for deleting, so that a console event can remove it while
        // it is still open.
        const HANDLE handle = ::CreateFileW(Widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            RemoveOnConsoleEvent(name);
            return {.kind = OutputTarget::Kind::kReplace,
                    .handle = Ours(handle),
                    .owned = true,
                    .replace = {.named_path = path, .temporary = name}};
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            throw CannotCreate(path, LastError());
        }
    }
}

namespace {

// The volume and index that tell one file from every other, if it exists.
std::optional<std::pair<DWORD, std::uint64_t>> FileIdentity(const std::string& path) {
    const HANDLE handle = ::CreateFileW(
        Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    return std::pair{info.dwVolumeSerialNumber,
                     (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::wstring FullName(const std::string& path) {
    const std::wstring wide = Widen(path);
    std::wstring full(32768, L'\0');
    const DWORD size =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(size > 0 && size < full.size() ? size : 0);
    ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    return full.empty() ? wide : full;
}

}  // namespace

bool NameOneFile(const std::string& a, const std::string& b) {
    const auto id_a = FileIdentity(a);
    const auto id_b = FileIdentity(b);
    if (id_a || id_b) {
        return id_a == id_b && IsDiskFileOrMissing(a);
    }
    return FullName(a) == FullName(b);
}

void FinishOutput(OutputTarget& target) {
    // The new file's bytes reach the disk before it takes the old one's
    // place, so that a power loss cannot leave it empty.
    if (!target.finished && target.kind == OutputTarget::Kind::kReplace &&
        !::FlushFileBuffers(Win(target.handle))) {
        throw StreamWriteError(LastError());
    }
    target.finished = true;
}

void CommitOutput(OutputTarget& target, const std::string& name) {
    FinishOutput(target);
    if (target.owned) {
        Close(std::exchange(target.handle, kNoHandle));
    }
    if (target.kind == OutputTarget::Kind::kReplace) {
        // Written through: the rename itself is on the disk when it returns.
        if (!::MoveFileExW(Widen(target.replace.temporary).c_str(),
                           Widen(target.replace.named_path).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            throw CannotCreate(name, LastError());
        }
        KeepOnConsoleEvent(target.replace.temporary);
        target.replace.temporary.clear();
    }
}

// A file renamed over another cannot be put back here: the old one is gone.
void CommitOutputKeepingOld(OutputTarget& target, const std::string& name) {
    CommitOutput(target, name);
}

bool RestoreOutput(OutputTarget&) noexcept {
    return false;
}

void SettleOutput(OutputTarget&) noexcept {}

void DiscardOutput(OutputTarget& target) noexcept {
    if (target.owned && target.handle != kNoHandle) {
        CloseQuietly(std::exchange(target.handle, kNoHandle));
    }
    if (!target.replace.temporary.empty()) {
        ::DeleteFileW(Widen(target.replace.temporary).c_str());
        KeepOnConsoleEvent(target.replace.temporary);
        target.replace.temporary.clear();
    }
}

bool IsTerminal(Handle handle) {
    // Not _isatty, which takes the NUL device and a serial port for a
    // console.
    DWORD mode = 0;
    return ::GetConsoleMode(Win(handle), &mode) != 0;
}

void WriteStandardError(std::string_view text) {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(error, &mode)) {
        // A console shows characters, whatever its code page.
        const std::wstring wide = Widen(text);
        DWORD written = 0;
        ::WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // The C runtime buffers standard error that is not a console: a
    // watch's line must be there when it is said, not at the exit.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void WriteAll(Handle handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(Win(handle), bytes.data(), size, &written, nullptr) || written == 0) {
            throw StreamWriteError(LastError());
        }
        bytes.remove_prefix(written);
    }
}

void CloseQuietly(Handle handle) noexcept {
    ::CloseHandle(Win(handle));
}

bool CanReadAhead(Handle handle) {
    // Reading ahead gains only with a second processor to read on.
    return ProcessorCount() > 1 && ::GetFileType(Win(handle)) == FILE_TYPE_DISK;
}

bool WaitReadable(Handle, int) {
    return true;
}

std::thread StartThreadWithoutSignals(std::function<void()> body) {
    // Console events come on a thread the system makes for them.
    return std::thread(std::move(body));
}

}  // namespace ase2heat::native
