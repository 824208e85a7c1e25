// native_file.hpp on POSIX: how an output reaches its named file, decided
// once in the table above OpenOutput, and the program's standard handles.
// What the table works with has its files: posix_descriptor (descriptors),
// posix_signals (the ending signals), posix_links (names), posix_new_files,
// posix_attributes, posix_overwrite; posix_reading reads the inputs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "posix_attributes.hpp"
#include "posix_links.hpp"
#include "posix_new_files.hpp"
#include "posix_overwrite.hpp"
#include "posix_signals.hpp"

namespace ase2heat::native {

namespace {

// A descriptor is the caller's only when the program was started with it:
// exec closes every descriptor marked close-on-exec, and the program marks
// every one it opens so. A name such as /dev/fd/4 for the program's own new
// file is refused as a descriptor that is not open.
OutputTarget ThroughDescriptor(const std::string& path, int descriptor) {
    const int flags = system_calls.fcntl(descriptor, F_GETFD, 0);
    if (flags < 0 || (flags & FD_CLOEXEC) != 0) {
        throw CannotCreate(path, flags < 0 ? errno : EBADF);
    }
    return {.kind = OutputTarget::Kind::kDirect, .handle = descriptor, .owned = false};
}

// Gives an unnamed new file the name a rename can move.
void NameNewFile(OutputTarget& target) {
    target.replace.temporary = NameIn(Fd(target.named.folder), Fd(target.handle));
}

void RemoveNewFileName(OutputTarget& target) noexcept {
    if (!target.replace.temporary.empty()) {
        system_calls.unlinkat(Fd(target.named.folder), target.replace.temporary.c_str(), 0);
        KeepOnSignal(Fd(target.named.folder), target.replace.temporary);
        target.replace.temporary.clear();
    }
}

// Renames that fail for what the folder or the named file is, not for a
// fault: a sticky folder, a file mounted over. The named file can still be
// overwritten.
bool RenameRefusedByFolder(int error) {
    return error == EACCES || error == EPERM || error == EBUSY;
}

// Exchanges the names from and to in folder, whatever each names (Linux's
// renameat2); fails with EINVAL where the filesystem, or the system, cannot.
int ExchangeNames(int folder, const char* from, const char* to) {
    return system_calls.renameat2(folder, from, folder, to, kRenameExchange);
}

// Closes a file that has its name and the new text already: a failure
// there (data the system could not write) is the file's not being
// confirmed on the disk, not its not being replaced.
void CloseInPlace(Handle& handle) {
    try {
        Close(std::exchange(handle, kNoHandle));
    } catch (const OutputFileError& error) {
        throw NotConfirmedError(error.code());
    }
}

// Puts the finished new file of a kReplace target in its place: named if it
// has no name yet, closed, renamed over the named file's name, the folder
// flushed. Returns 0, or the rename's error with the new file still there.
// Keeping the old version, an existing file is exchanged with the new one
// where the filesystem can, so that temporary then names the old file, and
// target.replace.undo says how to put it back.
int Rename(OutputTarget& target, bool keep_old) {
    using Undo = OutputTarget::Undo;
    if (target.replace.temporary.empty()) {
        // Straight to its name when nothing has it (a new file): no second
        // name is made, which a folder that only takes new names (chattr
        // +a) would keep for ever.
        const std::string self = "/proc/self/fd/" + std::to_string(Fd(target.handle));
        if (system_calls.linkat(AT_FDCWD, self.c_str(), Fd(target.named.folder),
                                target.named.leaf.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            target.replace.undo = keep_old ? Undo::kRemoveName : Undo::kNone;
            CloseInPlace(target.handle);
            SyncFolder(Fd(target.named.folder));
            return 0;
        }
        if (errno != EEXIST) {
            throw StreamWriteError(errno);
        }
    }
    const int folder = Fd(target.named.folder);
    struct stat there {};
    const bool exists =
        ::fstatat(folder, target.named.leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    // From naming an unnamed file to the rename, SIGKILL leaves that name
    // behind: nothing else is done between them but the close, whose
    // failure (data the system could not write) must keep the old file.
    if (target.replace.temporary.empty()) {
        NameNewFile(target);
    }
    Close(std::exchange(target.handle, kNoHandle));
    if (keep_old && exists && S_ISREG(there.st_mode) &&
        ExchangeNames(folder, target.replace.temporary.c_str(), target.named.leaf.c_str()) == 0) {
        // Exchanged with what had the name then: a file that was swapped
        // for something else since is put back and the rename refused.
        if (::fstatat(folder, target.replace.temporary.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(there.st_mode)) {
            ExchangeNames(folder, target.replace.temporary.c_str(), target.named.leaf.c_str());
            return EISDIR;
        }
        target.replace.undo = Undo::kExchangeBack;
        SyncFolder(folder);
        return 0;
    }
    if (system_calls.renameat(folder, target.replace.temporary.c_str(), folder,
                              target.named.leaf.c_str()) != 0) {
        return errno;
    }
    KeepOnSignal(folder, target.replace.temporary);
    target.replace.temporary.clear();
    target.replace.undo = keep_old && !exists ? Undo::kRemoveName : Undo::kNone;
    SyncFolder(folder);
    return 0;
}

// Makes the file of a kOverwrite target for which none was there, in a
// folder whose names cannot be taken away again (see OpenOutput), to be
// written from the spool as an empty old file would be: its name is the
// only one made there.
void MakeTheFileAtLast(OutputTarget& target, const std::string& name) {
    const int fd = OpenAt(Fd(target.named.folder), target.named.leaf,
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        throw CannotCreate(name, errno);
    }
    target.overwrite.file = fd;
    ReserveForOverwrite(target);
}

// A rename of a kReplace target's new file that the folder refused (error:
// a sticky folder, a file mounted over) is done as an overwrite of the
// named file from the new file, spool, instead. Only the file vetted at
// opening is written over, never a link or another file that has taken
// its name since.
void OverwriteInsteadOfRename(const OutputTarget& target, int spool, int error,
                              const std::string& name) {
    OwnedDescriptor old_file(RenameRefusedByFolder(error) && spool >= 0 &&
                                     target.replace.vetted_inode != 0
                                 ? OpenAt(Fd(target.named.folder), target.named.leaf,
                                          O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)
                                 : -1);
    struct stat old {};
    if (old_file.get() < 0 || ::fstat(old_file.get(), &old) != 0 || !S_ISREG(old.st_mode) ||
        old.st_dev != target.replace.vetted_device || old.st_ino != target.replace.vetted_inode) {
        throw CannotCreate(name, error);
    }
    OutputTarget overwrite{.kind = OutputTarget::Kind::kOverwrite,
                           .handle = spool,
                           .overwrite = {.file = old_file.get()}};
    try {
        ReserveForOverwrite(overwrite);
        Overwrite(overwrite);
    } catch (...) {
        CutBack(overwrite);
        throw;
    }
    Close(old_file.release());
}

void CommitReplace(OutputTarget& target, const std::string& name, bool keep_old) {
    // Kept to copy from, should the folder refuse the rename.
    const OwnedDescriptor spool(system_calls.fcntl(Fd(target.handle), F_DUPFD_CLOEXEC, 0));
    if (const int error = Rename(target, keep_old); error != 0) {
        OverwriteInsteadOfRename(target, spool.get(), error, name);
    }
}

void CommitOverwrite(OutputTarget& target, const std::string& name) {
    const bool made_at_last = target.overwrite.file == kNoHandle;
    if (made_at_last) {
        MakeTheFileAtLast(target, name);
    }
    Overwrite(target);
    CloseInPlace(target.overwrite.file);
    CloseQuietly(std::exchange(target.handle, kNoHandle));
    if (made_at_last) {
        SyncFolder(Fd(target.named.folder));
    }
}

// What CommitOutput and CommitOutputKeepingOld do (the table above
// OpenOutput); what it kept to put back stays until settled.
void Commit(OutputTarget& target, const std::string& name, bool keep_old) {
    using Kind = OutputTarget::Kind;
    FinishOutput(target);
    switch (target.kind) {
        case Kind::kDirect:
            if (target.owned) {
                Close(std::exchange(target.handle, kNoHandle));
            }
            break;
        case Kind::kReplace:
            CommitReplace(target, name, keep_old);
            break;
        case Kind::kOverwrite:
            CommitOverwrite(target, name);
            break;
    }
    if (target.replace.undo == OutputTarget::Undo::kNone) {
        DiscardOutput(target);
    }
}

}  // namespace

Handle StandardOutput() {
    return STDOUT_FILENO;
}

std::vector<std::string> SystemNameForms(const std::string&) {
    return {};
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

void ReserveStandardHandles() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (system_calls.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) {
            continue;
        }
        // Open the wrong way round, so reading or writing fails with EBADF.
        // The lower standard descriptors are open by now, so this takes fd.
        // Close-on-exec, as every descriptor the program opens: so it is
        // not taken for one the program was started with (/dev/fd/0).
        const int held =
            ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != fd) {
            ::close(held);
        }
    }
}

bool IsTerminal(Handle handle) {
    return ::isatty(static_cast<int>(handle)) == 1;
}

void WriteStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string SystemErrorText(int code) {
    return std::strerror(code);
}

namespace {

// The cases of the table below, each in its own function.

// A named file that is not regular (a device, a FIFO), written as it is, as
// ">" writes it, and judged by what was opened: a regular file that took
// its name since it was looked at is neither emptied nor written over, but
// replaced as any regular file is (nothing: then none), and nothing is
// created where nothing is left (none, with exists false).
std::optional<OutputTarget> OpenDevice(const std::string& path, const LinkEnd& end, bool& exists) {
    OwnedDescriptor device(
        OpenAt(end.folder.get(), end.leaf, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    struct stat opened {};
    if (device.get() < 0 && errno != ENOENT) {
        throw CannotCreate(path, errno);
    }
    if (device.get() >= 0 && ::fstat(device.get(), &opened) != 0) {
        throw CannotCreate(path, errno);
    }
    if (device.get() >= 0 && !S_ISREG(opened.st_mode)) {
        return OutputTarget{
            .kind = OutputTarget::Kind::kDirect, .handle = device.release(), .owned = true};
    }
    exists = device.get() >= 0;
    return std::nullopt;
}

// A new file beside the named one, made as made: it takes the named file's
// place (kReplace) where it can stand in for it unchanged, and is the spool
// of an overwrite (kOverwrite) otherwise.
OutputTarget OpenBeside(MadeFile made, OwnedDescriptor& folder, const std::string& leaf,
                        OwnedDescriptor& old_file, const struct stat* old, bool appends_only) {
    using Kind = OutputTarget::Kind;
    OutputTarget target{.kind = Kind::kReplace,
                        .handle = made.fd,
                        .owned = true,
                        .named = {.folder = folder.release(), .leaf = leaf},
                        .replace = {.temporary = std::move(made.name)}};
    if (old == nullptr) {
        return target;
    }
    if (appends_only || !TakesEverythingButTheBytes(made.fd, old_file.get(), *old)) {
        // The spool needs no name.
        RemoveNewFileName(target);
        target.kind = Kind::kOverwrite;
        target.overwrite.file = old_file.release();
        return target;
    }
    target.replace.final_mode = static_cast<int>(old->st_mode & 07777);
    target.replace.vetted_device = old->st_dev;
    target.replace.vetted_inode = old->st_ino;
    return target;
}

// The output of an overwrite waiting in the temporary folder: for a named
// file in a folder that takes no new file, or, in a folder whose names
// cannot be taken away again, for a file made there only at the end
// (MakeTheFileAtLast), as no open folder is given then.
OutputTarget OpenSpooledInTemporaryFolder(const std::string& path, OwnedDescriptor& folder,
                                          const std::string& leaf, OwnedDescriptor& old_file) {
    ScratchFile spool{};
    try {
        spool = MakeScratchFile();
    } catch (const OutputFileError& error) {
        throw CannotCreateFileError(path, error.code(),
                                    error.place() + ": " + std::strerror(error.code()));
    }
    OutputTarget target{.kind = OutputTarget::Kind::kOverwrite,
                        .handle = spool.handle,
                        .owned = true,
                        .spool_folder = spool.folder,
                        .overwrite = {.file = old_file.release()}};
    if (target.overwrite.file == kNoHandle) {
        target.named.folder = folder.release();
        target.named.leaf = leaf;
    }
    return target;
}

}  // namespace

// How an output reaches the file the user named (the named file), decided
// here once:
//
//  what OpenOutput finds                  kind        what FinishOutput, then CommitOutput do
//  a name for a descriptor the program    kDirect     nothing; the descriptor stays open
//    was started with (/dev/stdout, ...)              (ThroughDescriptor)
//  an existing file that is not regular   kDirect     closes it (OpenDevice)
//    (a device, a FIFO), opened as ">"
//  no file yet                            kReplace    flushes the new file; names it if it
//                                                     has no name; renames it to the
//                                                     named file's name; flushes the
//                                                     folder (OpenBeside, Rename)
//  a regular file the new one stands in   kReplace    the same; a rename the folder refuses
//    for unchanged: one name, no inode                (sticky, mounted over) overwrites
//    flags, and the same owner, group,                from the new file instead
//    mode and attributes (ACLs) once given            (OverwriteInsteadOfRename)
//  any other regular file the user may    kOverwrite  reserves room (ReserveForOverwrite);
//    write; the spool is a new file                   then, at once, names the spool as a
//    beside it (OpenBeside), or in the                recovery copy, adds the new text's
//    temporary folder when its folder                 tail, writes the rest over the old
//    takes no new file                                bytes, cuts the file to length,
//    (OpenSpooledInTemporaryFolder)                   flushes it (Overwrite)
//  no file yet, in a folder whose names   kOverwrite  makes the file, then the same
//    cannot be removed, where an unnamed              (MakeTheFileAtLast)
//    file cannot be given a name; the
//    spool is in the temporary folder
//  a regular file the user may not write  refused, as ">" refuses it
//
// New files are made unnamed where the filesystem allows (MakeFileIn).
OutputTarget OpenOutput(const std::string& path) {
    const LinkEnd end = FollowLinks(path, path);
    if (end.descriptor) {
        return ThroughDescriptor(path, *end.descriptor);
    }
    const std::string& leaf = end.leaf;
    if (leaf.empty()) {
        throw CannotCreate(path, EISDIR);
    }
    struct stat old {};
    bool exists = ::fstatat(end.folder.get(), leaf.c_str(), &old, 0) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        if (std::optional<OutputTarget> device = OpenDevice(path, end, exists)) {
            return std::move(*device);
        }
    }
    OwnedDescriptor folder(OpenFolder(end.folder.get()));
    if (folder.get() < 0) {
        throw CannotCreate(path, errno);
    }
    // Refused, as a shell's ">" refuses it, when the user may not write the
    // file, although its folder might let us replace it. Not opened through
    // a link that has taken its name since it was looked at, and judged by
    // what was opened. Nothing is written to it before the output is
    // committed.
    OwnedDescriptor old_file(
        exists
            ? OpenAt(folder.get(), leaf, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)
            : -1);
    if (exists && (old_file.get() < 0 || ::fstat(old_file.get(), &old) != 0)) {
        throw CannotCreate(path, errno);
    }
    if (exists && !S_ISREG(old.st_mode)) {
        throw CannotCreate(path, EBUSY);  // swapped for a device or FIFO meanwhile
    }
    // For its owner alone until complete where it replaces a file (see
    // TakesEverythingButTheBytes); a file made where none was has the mode a
    // shell's ">" gives it, its umask's or the folder's default ACL's.
    const mode_t mode = exists ? 0600 : 0666;
    // A folder whose names cannot be taken away again (chattr +a) gets no
    // name of the program's own, which would stay for ever: only an
    // unnamed file, and for a file made where none was, one that can be
    // given that file's name at the end (through /proc).
    const bool appends_only = RenamesRefused(folder.get());
    const MadeFile made = !appends_only                     ? MakeFileIn(folder.get(), mode, true)
                          : exists || CanNameUnnamedFiles() ? MakeUnnamedFileIn(folder.get(), mode)
                                                            : MadeFile{-1, {}, EPERM};
    if (made.fd >= 0) {
        return OpenBeside(made, folder, leaf, old_file, exists ? &old : nullptr, appends_only);
    }
    // A folder that takes no new file may still hold a file the user may
    // write: the output waits in the system's temporary folder. So does the
    // output for a file made where none was in a folder whose names cannot
    // be taken away again.
    if (!appends_only && (!exists || (made.error != EACCES && made.error != EPERM))) {
        throw CannotCreate(path, made.error);
    }
    return OpenSpooledInTemporaryFolder(path, folder, leaf, old_file);
}

void FinishOutput(OutputTarget& target) {
    using Kind = OutputTarget::Kind;
    if (target.finished) {
        return;
    }
    switch (target.kind) {
        case Kind::kDirect:
            break;
        case Kind::kReplace:
            GiveFinalMode(target);
            Sync(Fd(target.handle));
            break;
        case Kind::kOverwrite:
            if (target.overwrite.file != kNoHandle) {
                ReserveForOverwrite(target);
            }
            break;
    }
    target.finished = true;
}

void CommitOutput(OutputTarget& target, const std::string& name) {
    Commit(target, name, false);
}

void CommitOutputKeepingOld(OutputTarget& target, const std::string& name) {
    HoldUntilSettled();
    try {
        Commit(target, name, true);
    } catch (const OutputFileError& error) {
        // In place but not confirmed on the disk: put back, so that the
        // other output is not committed alone.
        if (target.replace.undo != OutputTarget::Undo::kNone && RestoreOutput(target)) {
            throw StreamWriteError(error.code());
        }
        LetGoOfSignalsHeldUntilSettled();
        throw;
    } catch (...) {
        LetGoOfSignalsHeldUntilSettled();
        throw;
    }
}

bool RestoreOutput(OutputTarget& target) noexcept {
    using Undo = OutputTarget::Undo;
    const int folder = Fd(target.named.folder);
    bool restored = false;
    if (target.replace.undo == Undo::kRemoveName) {
        restored = system_calls.unlinkat(folder, target.named.leaf.c_str(), 0) == 0;
    } else if (target.replace.undo == Undo::kExchangeBack) {
        // The new file then has the temporary name, and goes with it.
        restored =
            ExchangeNames(folder, target.replace.temporary.c_str(), target.named.leaf.c_str()) == 0;
    }
    if (restored) {
        // The names are back either way; flushed as far as the folder can be.
        system_calls.fsync(folder);
    }
    target.replace.undo = Undo::kNone;
    DiscardOutput(target);
    LetGoOfSignalsHeldUntilSettled();
    return restored;
}

void SettleOutput(OutputTarget& target) noexcept {
    // The old file, where it was kept, has the temporary name, and goes
    // with it.
    target.replace.undo = OutputTarget::Undo::kNone;
    DiscardOutput(target);
    LetGoOfSignalsHeldUntilSettled();
}

void DiscardOutput(OutputTarget& target) noexcept {
    if (target.owned && target.handle != kNoHandle) {
        CloseQuietly(std::exchange(target.handle, kNoHandle));
    }
    if (target.overwrite.file != kNoHandle) {
        CutBack(target);
        CloseQuietly(std::exchange(target.overwrite.file, kNoHandle));
    }
    if (target.named.folder != kNoHandle) {
        RemoveNewFileName(target);
        CloseQuietly(std::exchange(target.named.folder, kNoHandle));
    }
}

}  // namespace ase2heat::native
