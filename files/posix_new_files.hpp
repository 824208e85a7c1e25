#pragma once

// New files: made beside an output or in the temporary folder, unnamed
// where the filesystem allows, named fresh elsewhere, and the folders they
// are made in. POSIX only.

#include <sys/types.h>

#include <string>

namespace ase2heat::native {

struct MadeFile {
    int fd;
    // The file's name in its folder; empty for a file without one.
    std::string name;
    int error;
};

// A folder, open so that files are made and renamed in it however it is
// renamed meanwhile. Read access is needed to flush it; a folder the user
// may only search and write is opened as a path.
int OpenFolder(const std::string& path);

// The same for a folder open as a path (PathFolder), with the system's own
// calls as PathFolder's.
int OpenFolder(int path);

// Flushes a folder's entries after a rename in it, so that the new name
// survives a power loss. A folder opened as a path, or on a filesystem that
// cannot flush folders, has nothing to wait for.
// Throws NotConfirmedError: the file holds the new text by then, whatever
// the disk does with it.
void SyncFolder(int folder);

// A name for a new file that does not grow with the named file's, which may be
// as long as the system allows.
std::string NewFileName();

// Whether an unnamed file, once written, can be given a name: through this
// process's folder of descriptors, so /proc must be there.
bool CanNameUnnamedFiles();

// Makes a new file without a name in folder (O_TMPFILE), or fails with
// EOPNOTSUPP where the filesystem or the kernel has no such files.
MadeFile MakeUnnamedFileIn(int folder, mode_t mode);

// Makes a new file in folder, readable and writable, with mode under the
// process's umask or the folder's default ACL, as a shell's ">" would make
// it. It has no name (O_TMPFILE) where the filesystem allows, so that
// nothing is left behind whatever ends the program, SIGKILL and a crash
// included. Elsewhere it gets a fresh name, which is noted for removal on
// an ending signal when the file is to keep it (named) and removed at once
// otherwise.
MadeFile MakeFileIn(int folder, mode_t mode, bool named);

// Gives the unnamed file fd a fresh name in folder, through this process's
// folder of descriptors, which links the file itself; the name is noted
// for removal on an ending signal. Returns the name, or throws
// OutputFileError ("Stream write error").
std::string NameIn(int folder, int fd);

// The system's temporary folder: TMPDIR, or /tmp.
std::string TemporaryFolder();

}  // namespace ase2heat::native
