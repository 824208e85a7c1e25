/*
 * Each function opens the path as a source local to the call and runs one of the core's
 * conversions or listings over it, so nothing is kept between calls.
 */
#include "convert_ase_file.hpp"

#include "file_source.hpp"
#include "held_output.hpp"
#include "stack_file.hpp"

namespace ase2heat {

std::uint64_t ConvertAseFile(const std::string& path, OutputLineSink sink,
                             native::FifoOpening fifo) {
    FileSource source(path, fifo);
    return ConvertAseSource(source, sink);
}

std::uint64_t ConvertChosenShapesOfFile(const std::string& path, ShapeChoice& choice,
                                        OutputLineSink sink, native::FifoOpening fifo,
                                        ShapeSpanEvents* spans) {
    FileSource source(path, fifo);
    // The read size is spelled out only to reach the arguments after it. MakeHeldLineSpill is
    // handed over uncalled, for the conversion to call, while StackInTemporaryFile runs here,
    // before the conversion starts.
    return ConvertChosenShapes(source, choice, sink, AseLineReader::kDefaultReadSize,
                               MakeHeldLineSpill, StackInTemporaryFile(), spans);
}

std::vector<ShapeRow> ReadShapeRows(const std::string& path, native::FifoOpening fifo) {
    FileSource source(path, fifo);
    std::vector<ShapeRow> rows;
    // An error thrown part way discards the rows gathered so far: the caller gets the full list or
    // none.
    ForEachShapeRow(
        source, [&rows](ShapeRow row) { rows.push_back(std::move(row)); }, StackInTemporaryFile());
    return rows;
}

}  // namespace ase2heat
