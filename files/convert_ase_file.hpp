#pragma once

#include <cstdint>
#include <string>

#include "convert_ase.hpp"

namespace ase2heat {

// ConvertAseSource over the file at path, which is closed again on every
// way out. Throws FileError when it cannot be opened or read.
std::uint64_t ConvertAseFile(const std::string& path, OutputLineSink sink);

}  // namespace ase2heat
