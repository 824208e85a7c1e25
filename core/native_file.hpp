#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The few file operations the converter needs from the operating system,
// implemented once for POSIX and once for Windows. Paths are bytes as the
// system takes them: no code-page conversion.
namespace ase2heat::native {

// A POSIX file descriptor or a Windows HANDLE.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

Handle StandardInput();
Handle StandardOutput();

// Opens an existing file for reading. Throws FileError with the system's
// error number; a folder fails as access denied.
Handle OpenForReading(const std::string& path);

// Reads up to size bytes; 0 at the end of the input. Throws FileError.
std::size_t ReadSome(Handle handle, char* buffer, std::size_t size);

// Creates path, or truncates it. Throws OutputFileError ("Cannot create
// file ...").
Handle CreateForWriting(const std::string& path);

// A new file that is to take target's place once complete.
struct Replacement {
    Handle handle;
    std::string temporary;
    std::string target;
};

// For a path naming a regular file, or nothing yet: a new file in the folder
// of the file path leads to (through links). For any other path (a device,
// a pipe): nothing, since such a path can only be written in place. Throws
// OutputFileError.
std::optional<Replacement> CreateReplacement(const std::string& path);

// Puts temporary in target's place in one step. Throws OutputFileError.
void MoveOver(const std::string& temporary, const std::string& target);

void Remove(const std::string& path) noexcept;

// Writes all of bytes. Throws OutputFileError ("Stream write error").
void WriteAll(Handle handle, std::string_view bytes);

// Closes a written file; a failure, such as data the system could not
// flush, throws OutputFileError ("Stream write error").
void Close(Handle handle);

void CloseQuietly(Handle handle) noexcept;

}  // namespace ase2heat::native
