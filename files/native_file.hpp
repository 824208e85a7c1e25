#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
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

// Called first thing by a program: a signal whose default action ends the
// program (interrupt, termination, hang-up, a broken pipe, a file-size or
// CPU limit, ...; on Windows Ctrl+C, Ctrl+Break and closing the console)
// removes the output files still being written beside their targets, then
// ends the program as the signal would have. Signals the program was
// started ignoring stay ignored.
void RemoveTemporaryFilesOnSignals();

#ifdef _WIN32
// The console control handler RemoveTemporaryFilesOnSignals installs:
// removes the output files still being written and leaves the event to the
// system's own handler, which ends the program.
int __stdcall RemovePendingFilesOnConsoleEvent(unsigned long event);
#endif

// Writes text to standard error: to a Windows console as the characters its
// UTF-8 stands for, whatever the console's code page; anywhere else as the
// bytes it is.
void WriteStandardError(std::string_view text);

// Opens an existing file for reading, never waiting for another process (a
// FIFO without a writer reads as empty). Throws FileError with the system's
// error number; a folder fails as access denied.
Handle OpenForReading(const std::string& path);

// Reads up to size bytes; 0 at the end of the input. Throws FileError.
std::size_t ReadSome(Handle handle, char* buffer, std::size_t size);

// Reading ahead on a thread of its own (FileSource). Whether the program
// may run on more than one processor, and a read of handle can be waited
// for with a time limit (WaitReadable), so that a read started ahead can
// always be given up: any POSIX descriptor; on Windows a disk file, whose
// reads never wait on another process.
bool CanReadAhead(Handle handle);

// Waits up to milliseconds for a read of handle not to wait (for bytes,
// the end of the input or an error); false when the time ran out.
bool WaitReadable(Handle handle, int milliseconds);

// Runs body on a new thread that takes none of the program's ending
// signals: they reach the program's own thread, which holds them back while
// it overwrites an output file and otherwise removes its temporary files.
std::thread StartThreadWithoutSignals(std::function<void()> body);

// Where the bytes of an output file go while it is written, and how they
// reach the file the user named when it is complete.
struct OutputTarget {
    enum class Kind {
        // Written straight to the named output: a descriptor already open,
        // a device, a pipe.
        kDirect,
        // Written to temporary, a new file beside the named one, which takes
        // its place in one step.
        kReplace,
        // Written to a spool file (temporary, or an unnamed file in the
        // system's temporary folder when temporary is empty), then copied
        // over the named file, which keeps its identity: its owner, its
        // other names, its mount.
        kOverwrite,
    };
    Kind kind = Kind::kDirect;
    Handle handle = kNoHandle;
    // False for a descriptor the program did not open, such as standard output.
    bool owned = false;
    std::string temporary;
    // The file replaced or overwritten (after any links).
    std::string target;
    // kOverwrite: the named file, open for writing and untouched until the
    // output is committed.
    Handle overwrite = kNoHandle;

    static OutputTarget Direct(Handle handle, bool owned) {
        OutputTarget direct;
        direct.handle = handle;
        direct.owned = owned;
        return direct;
    }
};

// Opens the output named path, as a shell's ">" would allow it, but so that
// nothing of the old file is lost until the new one is complete:
//  - a name that stands for a descriptor already open (/dev/stdout,
//    /dev/fd/N, however spelled) writes through that descriptor as it
//    stands;
//  - a file that does not exist yet is made beside where it will be (after
//    any links);
//  - an existing regular file is refused when the user may not write it;
//    it is replaced by a new file when that file can take its place
//    unchanged (the same owner, group and mode, no other name), and
//    overwritten on commit otherwise, or when its folder takes no new file;
//  - anything else (a device, a pipe) is written directly.
// Throws CannotCreateFileError naming path.
OutputTarget OpenOutput(const std::string& path);

// Puts what was written in the named file's place and closes what
// OpenOutput opened. Throws CannotCreateFileError naming name, the path the
// user gave, or OutputFileError ("Stream write error"). An in-place
// overwrite is done with the program's ending signals held back; what can
// still fail part-way there is writing to the disk itself.
void CommitOutput(OutputTarget& target, const std::string& name);

// Closes what OpenOutput opened and removes what it made, leaving the named
// file as it was.
void DiscardOutput(OutputTarget& target) noexcept;

// Writes all of bytes. Throws OutputFileError ("Stream write error").
void WriteAll(Handle handle, std::string_view bytes);

void CloseQuietly(Handle handle) noexcept;

}  // namespace ase2heat::native
