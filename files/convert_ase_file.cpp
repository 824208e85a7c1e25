/*
 * Converts a file by wrapping it in a local FileSource, whose destructor closes it.
 */
#include "convert_ase_file.hpp"

#include "file_source.hpp"

namespace ase2heat {

std::uint64_t ConvertAseFile(const std::string& path, OutputLineSink sink,
                             native::FifoOpening fifo) {
    FileSource source(path, fifo);
    return ConvertAseSource(source, sink);
}

}  // namespace ase2heat
