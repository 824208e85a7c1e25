/*
 * Carries out the converter's file operations with Win32 calls, turning UTF-8 paths into UTF-16
 * for each call and failures into exceptions that hold the system's error code. Output for a disk
 * file goes to a new file in the target's folder: OpenOutput creates it, WriteAll fills it, and
 * after Close either MoveOver puts it in the target's place or Remove deletes it. Devices and
 * pipes are written directly and have no temporary name.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "file_error.hpp"
#include "native_file.hpp"
#include "wide_text.hpp"

namespace ase2heat::native {

namespace {

HANDLE Win(Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// INVALID_HANDLE_VALUE is -1 as a pointer, so it becomes kNoHandle here.
Handle Ours(HANDLE handle) {
    return reinterpret_cast<Handle>(handle);
}

// Must be read right after the failed call, since a later system call may overwrite the code.
int LastError() {
    return static_cast<int>(::GetLastError());
}

std::string SystemMessage(int code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast; LocalFree releases it. IGNORE_INSERTS leaves marks such as %1
    // alone, as no arguments are passed for them. On failure size is 0 and the number stands in
    // for the text.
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

// Devices such as NUL or CON, and pipes, are not disk files.
bool IsDiskFileOrMissing(const std::string& path) {
    // Access 0 asks only for the file's attributes, so the check neither reads nor changes what is
    // there.
    const HANDLE handle =
        ::CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Any failure to open counts as missing; if the path is really unusable, creating or moving
    // the new file reports it.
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

std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    // For "\a.txt" this gives an empty folder, which the backslash OpenOutput appends turns into
    // the root again.
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

}  // namespace

Handle StandardInput() {
    return Ours(::GetStdHandle(STD_INPUT_HANDLE));
}

Handle StandardOutput() {
    return Ours(::GetStdHandle(STD_OUTPUT_HANDLE));
}

Handle OpenForReading(const std::string& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder fails as access denied.
    const HANDLE handle =
        ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw FileError(LastError());
    }
    return Ours(handle);
}

std::size_t ReadSome(Handle handle, char* buffer, std::size_t size) {
    DWORD read = 0;
    // ReadFile takes a 32-bit size, so a larger request is capped at 1 GiB instead of being cut
    // off by the cast; the caller simply gets fewer bytes.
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

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // Word 0 is the program's name. If the command line cannot be split, words is null and the
    // list stays empty.
    for (int i = 1; words != nullptr && i < count; ++i) {
        arguments.push_back(Narrow(words[i]));
    }
    ::LocalFree(words);
    return arguments;
}

// Windows hands out no closed standard handle's number to a new file.
void ReserveStandardHandles() {}

// Ctrl+C ends a console program without running its cleanup; a temporary
// file it leaves is named ".ase2heat-*.tmp" beside the target.
void RemoveTemporaryFilesOnSignals() {}

OutputTarget OpenOutput(const std::string& path) {
    if (!IsDiskFileOrMissing(path)) {
        return {Ours(CreateForWriting(path)), true, {}, {}};
    }
    // The name does not grow with the target's.
    static std::atomic<unsigned> counter{0};
    // In process 1234, the first try for "out\a.txt" is "out\.ase2heat-1234-0.tmp". CREATE_NEW
    // never opens an existing file, so a name already taken leads to another round with the next
    // number; any other error ends the loop.
    for (;;) {
        const std::string name = FolderOf(path) + "\\.ase2heat-" +
                                 std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++) + ".tmp";
        const HANDLE handle = ::CreateFileW(Widen(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return {Ours(handle), true, name, path};
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            throw CannotCreate(path, LastError());
        }
    }
}

// The temporary file's handle must be closed first: it was opened without sharing, so the move
// would fail. The move works as a rename because both names are in one folder. After a failure the
// temporary file is still there for the caller to remove.
void MoveOver(const std::string& temporary, const std::string& replaces, const std::string& name) {
    if (!::MoveFileExW(Widen(temporary).c_str(), Widen(replaces).c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
        throw CannotCreate(name, LastError());
    }
}

void Remove(const std::string& temporary) noexcept {
    ::DeleteFileW(Widen(temporary).c_str());
}

void WriteAll(Handle handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        // One call may take only part of the bytes, so the loop goes on with the rest. A call that
        // succeeds but writes nothing counts as an error, or the loop would never end.
        if (!::WriteFile(Win(handle), bytes.data(), size, &written, nullptr) || written == 0) {
            throw StreamWriteError(LastError());
        }
        bytes.remove_prefix(written);
    }
}

void Close(Handle handle) {
    if (!::CloseHandle(Win(handle))) {
        throw StreamWriteError(LastError());
    }
}

void CloseQuietly(Handle handle) noexcept {
    ::CloseHandle(Win(handle));
}

}  // namespace ase2heat::native
