#pragma once

#include <string>

#include "file_settling.hpp"

namespace ase2heat {

// What the file at path looks like now (FileSettling's FileLook), asked of
// the system without reading it or keeping anyone else from it. Only a
// regular file is present: a folder, a FIFO or a device at the name is
// never converted by following, so it looks missing. Never throws: a name
// that cannot be looked at looks missing. May wait on a slow disk or
// share, so a window calls it off its own thread but in a command that
// reads the file anyway.
FileLook LookAtFile(const std::string& path) noexcept;

// Whether a FileError's code from opening a file to read it is its writer
// holding it (Windows' sharing violation, 3ds Max while it writes): to be
// waited for, not reported. Never on POSIX, where no lock keeps a reader
// out.
bool IsHeldByWriter(int code);

}  // namespace ase2heat
