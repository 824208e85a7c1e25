#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "ase_line_reader.hpp"
#include "byte_source.hpp"
#include "output_buffer.hpp"

namespace ase2heat {

// Receives each output line as soon as it is built, in input order, without
// a line end: a function called with each line, or an output buffer.
//
// A function is called with a view valid only during the call. The sink
// refers to the caller's function object, which must outlive the conversion
// (a lambda written in the call does); a reference rather than a
// std::function, since it is called once per line and the line reaches the
// function in registers.
//
// An output buffer (an output file) gets each line followed by CR LF. Lines
// are built right in it: a line built elsewhere and copied at once would be
// read back while its pieces are still being stored, which costs more than
// building.
class OutputLineSink {
  public:
    template <typename Function>
    requires std::invocable<const Function&, std::string_view> &&
        (!std::same_as<std::remove_cvref_t<Function>, OutputLineSink>)
            OutputLineSink(const Function& function)
        : function_(&function), call_([](const void* f, std::string_view line) {
              (*static_cast<const Function*>(f))(line);
          }) {}

    OutputLineSink(OutputBuffer& buffer) : buffer_(&buffer) {}

    // The output buffer lines go to, if they go to one.
    OutputBuffer* buffer() const { return buffer_; }

    // Calls the function, for a sink that has no buffer.
    void operator()(std::string_view line) const { call_(function_, line); }

  private:
    const void* function_ = nullptr;
    void (*call_)(const void* function, std::string_view line) = nullptr;
    OutputBuffer* buffer_ = nullptr;
};

// The output line for one input line, or nothing when it is no shape
// vertex: for a line whose first word is "*SHAPE_VERTEX_KNOT" or
// "*SHAPE_VERTEX_INTERP" (in any ASCII case), "vert(x,y,0)", where x and y
// are words 3 and 4 copied as they stand ("null_result" where missing).
// Converted exactly as ConvertAseSource converts the lines it reads.
std::optional<std::string> ConvertAseLine(std::string_view line);

// Shortens, in place, the first size bytes of a long line to what its
// conversion needs of them (see AseLineReader::CondenseLine): word 1, as
// far as it may still be a keyword, and of a shape-vertex line one byte of
// word 2 and the whole of words 3 and 4, with one separator between them.
// Runs of separators, the rest of word 2 and the words after word 4 are
// never kept, however long. Settled once word 1 is known to be no keyword
// (nothing is kept), or once word 4 is complete.
AseLineReader::Condensed CondenseForConversion(char* prefix, std::size_t size);

// Converts every line of source, handing each output line to sink, and
// returns how many there were. An error the source throws stops it; lines
// already handed on stay with the sink. (ConvertAseFile, in the file layer,
// does this for a file.)
std::uint64_t ConvertAseSource(ByteSource& source, OutputLineSink sink);

}  // namespace ase2heat
