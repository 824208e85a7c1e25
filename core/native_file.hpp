#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The few file operations the converter needs from the operating system,
// implemented once for POSIX and once for Windows. Paths are bytes as the
// system takes them (UTF-8 on Windows, see wide_text.hpp).
namespace ase2heat::native {

// A POSIX file descriptor or a Windows HANDLE.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

Handle StandardInput();
Handle StandardOutput();

// The program's arguments after its name, as main was given them; on
// Windows read again from the system in UTF-16, so that any name the user
// typed reaches the file calls whole.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Called first thing by a program: a standard handle the program was started
// without is held by one that fails every read and write as a closed one
// does, so no file the program opens later takes its place.
void ReserveStandardHandles();

// Called first thing by a program: an interrupt, termination or hang-up
// signal removes the output files still being written beside their targets,
// then ends the program as the signal would have. Signals the program was
// started ignoring stay ignored.
void RemoveTemporaryFilesOnSignals();

// Opens an existing file for reading, never waiting for another process (a
// FIFO without a writer reads as empty). Throws FileError with the system's
// error number; a folder fails as access denied.
Handle OpenForReading(const std::string& path);

// Reads up to size bytes; 0 at the end of the input. Throws FileError.
std::size_t ReadSome(Handle handle, char* buffer, std::size_t size);

// Where the bytes of an output file go.
struct OutputTarget {
    Handle handle;
    // False for a descriptor the program did not open, such as standard output.
    bool owned;
    // When not empty, a new file that is to take the place of replaces once
    // it is complete; otherwise the output is written in place.
    std::string temporary;
    std::string replaces;
};

// Opens the output named path:
//  - a name that stands for a descriptor already open (/dev/stdout,
//    /dev/fd/N) writes through that descriptor as it stands;
//  - a regular file, or a name with nothing behind it yet, gets a new file
//    in its folder (the folder of the file that links lead to), with the
//    old file's owner and mode; a file the user may not write is refused;
//    where the folder takes no new file but the file may be written, it is
//    truncated and written in place;
//  - anything else (a device, a pipe) is written in place.
// Throws CannotCreateFileError naming path.
OutputTarget OpenOutput(const std::string& path);

// Puts temporary in replaces' place in one step. Throws
// CannotCreateFileError naming name, the path the user gave.
void MoveOver(const std::string& temporary, const std::string& replaces, const std::string& name);

// Removes a temporary output file that is not to be kept.
void Remove(const std::string& temporary) noexcept;

// Writes all of bytes. Throws OutputFileError ("Stream write error").
void WriteAll(Handle handle, std::string_view bytes);

// Closes a written file; a failure, such as data the system could not
// flush, throws OutputFileError ("Stream write error").
void Close(Handle handle);

void CloseQuietly(Handle handle) noexcept;

}  // namespace ase2heat::native
