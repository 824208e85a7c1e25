#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// Other bytes a name the user typed (UTF-8) may stand as in a file's
// contents: on Windows the system's code page, which older exporters write
// names in, where it has every character of the name and differs; none
// elsewhere, where a name is typed as the bytes it is.
std::vector<std::string> SystemNameForms(const std::string& utf8);

// Called first thing by a program: a standard handle the program was started
// without is held by one that fails every read and write as a closed one
// does, so no file the program opens later takes its place.
void ReserveStandardHandles();

// Called first thing by a program: a signal whose default action ends the
// program (interrupt, termination, hang-up, a broken pipe, a file-size or
// CPU limit, ...; on Windows Ctrl+C, Ctrl+Break and closing the console)
// removes the output files still being written beside the named files, then
// ends the program as the signal would have. Signals the program was
// started ignoring stay ignored.
void RemoveTemporaryFilesOnSignals();

#ifdef _WIN32
// The console control handler RemoveTemporaryFilesOnSignals installs:
// removes the output files still being written and leaves the event to the
// system's own handler, which ends the program.
int __stdcall RemovePendingFilesOnConsoleEvent(unsigned long event);
#endif

// Whether handle is a terminal (on Windows a console), which would act on
// the control characters written to it.
bool IsTerminal(Handle handle);

// Writes text to standard error: to a Windows console as the characters its
// UTF-8 stands for, whatever the console's code page; anywhere else as the
// bytes it is.
void WriteStandardError(std::string_view text);

// What opening a FIFO does while no program writes to it.
enum class FifoOpening {
    // Reads as empty: a window's command must not hang on it.
    kReadAsEmpty,
    // Waits for a writer, as cat does: a command line can be interrupted.
    kWaitForWriter,
};

// Opens an existing file for reading; a device that would block on opening
// does not. Throws FileError with the system's error number; a folder fails
// as access denied.
Handle OpenForReading(const std::string& path, FifoOpening fifo);

// Reads up to size bytes; 0 at the end of the input. Throws FileError.
std::size_t ReadSome(Handle handle, char* buffer, std::size_t size);

// The size of handle's file when it is a regular file (on Windows a disk
// file), whose bytes can be read at any offset (ReadSomeAt); nothing for
// anything else: a pipe, a terminal, a device.
std::optional<std::uint64_t> RegularFileSize(Handle handle);

// The error code a folder opened for reading is refused with, for refusing
// anything else that is not a file in the same words ("File access denied").
int NotAFileError();

// Reads up to size bytes from offset on, without moving the file's
// position, on any number of threads at once; 0 at the end of the file.
// Throws FileError.
std::size_t ReadSomeAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size);

// How many processors the program may run on (its CPU affinity); at least 1.
unsigned ProcessorCount();

// A file for data too large to keep in memory, in the system's temporary
// folder, that only this program sees and that is gone once closed or the
// program ends. Throws OutputFileError ("Cannot create a temporary file")
// whose place names the folder.
struct ScratchFile {
    Handle handle;
    std::string folder;
};
ScratchFile MakeScratchFile();

// Moves a file's position back to its start. Throws FileError.
void Rewind(Handle handle);
// Moves a file's position to offset bytes from its start. Throws FileError.
void Seek(Handle handle, std::uint64_t offset);

// The system's own description of an error number, such as "No space left
// on device".
std::string SystemErrorText(int code);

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
// reach the file the user named (the named file) when it is complete: the
// output's target. OpenOutput chooses the kind; the table above it in each
// system's source says how. Past the fields every kind has, the fields are
// grouped by the kind and the system they are valid for; a target of
// another kind leaves a group as it was made.
struct OutputTarget {
    enum class Kind {
        // Written straight to the named output: a descriptor already open,
        // a device, a pipe.
        kDirect,
        // Written to a new file beside the named one, which takes its place
        // in one step.
        kReplace,
        // Written to a spool file, then copied over the named file, which
        // keeps its identity: its owner, its other names, its ACLs, its
        // mount. POSIX only.
        kOverwrite,
    };

    // Every kind, on every system.
    Kind kind = Kind::kDirect;
    // Where the bytes are written: the descriptor, the new file or the spool.
    Handle handle = kNoHandle;
    // False for a descriptor the program did not open, such as standard output.
    bool owned = false;
    // FinishOutput has made the bytes durable.
    bool finished = false;
    // kOverwrite: the temporary folder the spool is in, when it is not
    // beside the target, for messages; empty otherwise.
    std::string spool_folder{};

#ifdef _WIN32
    // kReplace on Windows: the named file's path, and the new file's path
    // while it has one (empty once it took the named file's place).
    struct Replace {
        std::string named_path{};
        std::string temporary{};
    };
    Replace replace{};
#else
    // kReplace and kOverwrite on POSIX: the folder the named file is in
    // (after any links), open, and the file's name in it, so that a folder
    // renamed meanwhile still gets the file. A kOverwrite target has them
    // only when the file is made at the end (no file was there).
    struct NamedFile {
        Handle folder = kNoHandle;
        std::string leaf{};
    };
    NamedFile named{};

    // After a CommitOutputKeepingOld: how RestoreOutput puts the old
    // version back. kRemoveName takes the new file's name away (there was
    // no file before); kExchangeBack swaps the names again (temporary
    // names the old file meanwhile).
    enum class Undo { kNone, kRemoveName, kExchangeBack };
    // kReplace on POSIX: the new file, and what the rename may do.
    struct Replace {
        // The new file's name in named.folder while it has one; empty
        // while it has none.
        std::string temporary{};
        // The mode the new file gets once complete, that of the file it
        // replaces; -1 for a file made where none was.
        int final_mode = -1;
        // The file found at opening (device and inode), the only one a
        // rename the folder refuses may write over instead; 0 for a file
        // made where none was.
        std::uint64_t vetted_device = 0;
        std::uint64_t vetted_inode = 0;
        Undo undo = Undo::kNone;
    };
    Replace replace{};

    // kOverwrite on POSIX: the named file, open for writing and untouched
    // until the output is put in place (none until it is made at the end),
    // and its size before FinishOutput added the new text's tail to it: -1
    // while it holds just its old bytes, or no longer holds them.
    struct Overwrite {
        Handle file = kNoHandle;
        std::int64_t old_size = -1;
    };
    Overwrite overwrite{};
#endif
};

// Opens the output named path, as a shell's ">" would allow it, but so that
// nothing of the old file is lost until the new one is complete. Throws
// CannotCreateFileError naming path: for a file the user may not write, a
// loop of links, a link planted in a sticky world-writable folder by
// another user, a folder that takes no new file when the temporary folder
// does not either (that folder is named).
OutputTarget OpenOutput(const std::string& path);

// Whether two output names lead to one file: the same file, through links
// or other names, or the same new file once links and folders are followed.
bool NameOneFile(const std::string& a, const std::string& b);

// Makes what was written durable, ready to take the named file's place:
// flushed to the disk and, for an overwrite, room reserved where the
// filesystem can. Nothing of the named file changes yet. Throws
// OutputFileError ("Stream write error").
void FinishOutput(OutputTarget& target);

// Puts what was written in the named file's place (finishing it first if
// FinishOutput was not called) and closes what OpenOutput opened. Throws
// CannotCreateFileError naming name, the path the user gave, or
// OutputFileError ("Stream write error"); the named file is then as it was,
// except where the disk itself fails part-way through an overwrite, which
// is done with the program's ending signals held back.
void CommitOutput(OutputTarget& target, const std::string& name);

// CommitOutput, but the named file's old version is kept, and the ending
// signals held back, until SettleOutput or RestoreOutput: so that when a
// second output then fails to take its place, this one can be put back.
void CommitOutputKeepingOld(OutputTarget& target, const std::string& name);

// Puts back what a CommitOutputKeepingOld replaced (no file, where there
// was none), and says whether it could: an output written over its old
// bytes, on a filesystem that cannot exchange two names or on Windows,
// cannot be. Settles the output either way.
bool RestoreOutput(OutputTarget& target) noexcept;

// Lets go of what a CommitOutputKeepingOld kept: the new file stays.
void SettleOutput(OutputTarget& target) noexcept;

// Closes what OpenOutput opened and removes what it made, leaving the named
// file as it was.
void DiscardOutput(OutputTarget& target) noexcept;

// Writes all of bytes. Throws OutputFileError ("Stream write error").
void WriteAll(Handle handle, std::string_view bytes);

void CloseQuietly(Handle handle) noexcept;

}  // namespace ase2heat::native
