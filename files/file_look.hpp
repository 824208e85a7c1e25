#pragma once

#include <string>

#include "file_settling.hpp"

namespace ase2heat {

// What the file at path looks like now (FileSettling's FileLook), asked of
// the system without reading it. Only a regular file is present: a folder,
// a FIFO or a device at the name is never converted by following, so it
// looks missing. On Windows a file its writer holds open without sharing
// reads (3ds Max while it writes) looks busy. Never throws: a name that
// cannot be looked at looks missing. May wait on a slow disk or share, so
// a window calls it off its own thread.
FileLook LookAtFile(const std::string& path) noexcept;

}  // namespace ase2heat
