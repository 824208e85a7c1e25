#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "byte_source.hpp"

namespace ase2heat {

class OutputFile;

// Receives each output line as soon as it is built, in input order, without
// a line end: a function called with each line, or an output file.
//
// A function is called with a view valid only during the call. The sink
// refers to the caller's function object, which must outlive the conversion
// (a lambda written in the call does); a reference rather than a
// std::function, since it is called once per line and the line reaches the
// function in registers.
//
// An output file gets each line followed by CR LF. Lines are built right in
// its buffer: a line built elsewhere and copied at once would be read back
// while its pieces are still being stored, which costs more than building.
class OutputLineSink {
  public:
    template <typename Function>
    requires std::invocable<const Function&, std::string_view> &&
        (!std::same_as<std::remove_cvref_t<Function>, OutputLineSink>)
            OutputLineSink(const Function& function)
        : function_(&function), call_([](const void* f, std::string_view line) {
              (*static_cast<const Function*>(f))(line);
          }) {}

    OutputLineSink(OutputFile& file) : file_(&file) {}

    // The output file lines go to, if they go to one.
    OutputFile* file() const { return file_; }

    // Calls the function, for a sink that has no file.
    void operator()(std::string_view line) const { call_(function_, line); }

  private:
    const void* function_ = nullptr;
    void (*call_)(const void* function, std::string_view line) = nullptr;
    OutputFile* file_ = nullptr;
};

// The output line for one input line, or nothing when it is no shape
// vertex: for a line whose first word is "*SHAPE_VERTEX_KNOT" or
// "*SHAPE_VERTEX_INTERP" (in any ASCII case), "vert(x,y,0)", where x and y
// are words 3 and 4 copied as they stand ("null_result" where missing).
// Converted exactly as ConvertAseSource converts the lines it reads.
std::optional<std::string> ConvertAseLine(std::string_view line);

// Whether a line's first bytes already settle its conversion, so that every
// line that starts with prefix converts as prefix does: once word 1 is known
// not to be a shape-vertex keyword (it is another word, or longer than
// either), or once word 4 of a shape-vertex line is complete. The rest of
// such a line need not be kept, however long it is.
bool ConversionSettledBy(std::string_view prefix);

// Converts every line of source, handing each output line to sink, and
// returns how many there were. A FileError from the source stops it; lines
// already handed on stay with the sink.
std::uint64_t ConvertAseSource(ByteSource& source, OutputLineSink sink);

// ConvertAseSource over the file at path, which is closed again on every
// way out. Throws FileError when it cannot be opened or read.
std::uint64_t ConvertAseFile(const std::string& path, OutputLineSink sink);

}  // namespace ase2heat
