#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ase_line_reader.hpp"
#include "byte_source.hpp"
#include "output_buffer.hpp"
#include "scene_structure.hpp"

namespace ase2heat {

// How a name is written in a listing, so that a row stays one row and
// reads back as the name: a backslash, a tab, a line feed, a carriage
// return and a NUL are written \\, \t, \n, \r and \0, every other byte as
// it is. In the groups field a slash is written \/ too, since a slash
// stands before each group's name there.
void AppendListedName(std::string& to, std::string_view name, bool in_groups);

// The name a listed name stands for, or nothing when it has a backslash
// that starts none of the sequences above, nor \xHH (two hex digits, for
// the byte a listing shown on a terminal writes so, see ControlEscaper).
std::optional<std::string> NameFromListed(std::string_view listed);

// Where the vertex lines a conversion holds back wait until they are
// wanted (ConvertChosenShapes), as records of their coordinates, with a
// record of each chosen shape that closes among them.
class LineSpill {
  public:
    virtual ~LineSpill() = default;
    virtual void Add(std::string_view bytes) = 0;
    // Calls take with the first size bytes added, in pieces.
    virtual void ReadBack(std::uint64_t size,
                          const std::function<void(std::string_view)>& take) = 0;
};
using MakeLineSpill = std::function<std::unique_ptr<LineSpill>()>;

// A spill in memory, for what may take it.
std::unique_ptr<LineSpill> MakeLineSpillInMemory();

// The rows of a listing of source's shape objects, as each closes: a shape
// object inside another is listed before the one around it. Each row goes
// to out after prefix and before an LF, its fields separated by tabs:
//   name    the shape's name, listed as above;
//   groups  "/" and the name of each group it sits in, outermost first
//           ("/Track/Walls"), empty outside every group;
//   splines the number of its *SHAPE_LINE blocks;
//   vertices the number of its vertex lines;
//   closed  which of its splines are closed, counted from 0, as a list of
//           numbers and ranges ("0,2-4"), empty when none is.
// The name is read from the stack (ShapeFacts::stacked_name), whole, as the
// shape closes. What is open at once (names of any size, a million shapes
// inside each other) is kept in a stack of room's (SceneStructure).
// Returns how many shapes there were. An error the source throws stops
// it, with the rows before it written.
std::uint64_t ListShapes(ByteSource& source, std::string_view prefix, OutputBuffer& out,
                         StackRoom room = {},
                         std::size_t read_size = AseLineReader::kDefaultReadSize);

// A shape object as a window lists it.
struct ShapeRow {
    std::uint64_t place = 0;
    // The name as shown (ShownName).
    std::string name;
    // The groups field, cut after kShownNameBytes too, with kNameCutMark.
    std::string groups;
    std::uint64_t splines = 0;
    std::uint64_t vertices = 0;
    // How many of its splines are closed: all a window shows of them. The
    // listing's list of them ("0,2,4,...") would cost a row of a shape of
    // alternately closed splines 3.4 bytes a spline, a file of no vertex
    // lines held in the window many times over.
    std::uint64_t closed = 0;
};

// How a name is shown wherever it is shown rather than listed (a window's
// row, a message's list of names seen, a picture's titles): listed (see
// AppendListedName), but cut after its first kShownNameBytes bytes, the
// cut marked with kNameCutMark after them. 1,024 bytes is longer than any
// name a modeller types, so such a name is shown whole and, pasted back
// from a message, chooses its shape; and short enough that a row for each
// of a million shapes, or a picture's title for each, stays small. A
// groups field is cut at the same length (ShapeRow::groups).
inline constexpr std::size_t kShownNameBytes = 1024;
inline constexpr std::string_view kNameCutMark = "...";

// A name shown so, from its first bytes (at least kShownNameBytes of them,
// or all) and its whole size.
std::string CutName(std::string_view first_bytes, std::uint64_t size);

// A shape's name as its row shows it (ShapeRow::name), from the facts of a
// SceneStructure that kept kShownNameBytes + 1 bytes of it.
std::string ShownName(const ShapeFacts& shape);

// A shape object as a window lists it, as it closes: from facts that kept
// kShownNameBytes + 1 bytes of its name, and groups whose names were kept
// (SceneStructure::NamesKept{kShownNameBytes + 1, true}).
ShapeRow WindowRow(const ShapeFacts& shape, const OpenGroups& groups);

// Calls take with each of source's shape objects, as ListShapes lists them.
void ForEachShapeRow(ByteSource& source, const std::function<void(ShapeRow)>& take,
                     StackRoom room = {});

}  // namespace ase2heat
