#pragma once

#include <cstdint>
#include <string>

#include "convert_ase.hpp"
#include "native_file.hpp"

namespace ase2heat {

// ConvertAseSource over the file at path, which is closed again on every
// way out. Throws FileError when it cannot be opened or read.
// A FIFO no program writes to yet reads as empty unless fifo says to wait.
std::uint64_t ConvertAseFile(const std::string& path, OutputLineSink sink,
                             native::FifoOpening fifo = native::FifoOpening::kReadAsEmpty);

}  // namespace ase2heat
