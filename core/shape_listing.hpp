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

// One row of a listing, the fields separated by tabs, without its line end:
//   name    the shape's name, listed as above;
//   groups  "/" and the name of each group it sits in, outermost first
//           ("/Track/Walls"), empty outside every group;
//   splines the number of its *SHAPE_LINE blocks;
//   vertices the number of its vertex lines;
//   closed  which of its splines are closed, counted from 0, as a list of
//           numbers and ranges ("0,2-4"), empty when none is.
// The name is read from the stack (ShapeFacts::stacked_name), as the shape
// closes.
std::string ShapeRowText(const ShapeFacts& shape, const OpenGroups& groups);

// Where lines a conversion holds back wait until they are wanted
// (ConvertChosenShapes).
class NameSpill {
  public:
    virtual ~NameSpill() = default;
    virtual void Add(std::string_view bytes) = 0;
    // Calls take with the first size bytes added, in pieces.
    virtual void ReadBack(std::uint64_t size,
                          const std::function<void(std::string_view)>& take) = 0;
};
using MakeNameSpill = std::function<std::unique_ptr<NameSpill>()>;

// A spill in memory, for what may take it.
std::unique_ptr<NameSpill> MakeNameSpillInMemory();

// The rows of a listing of source's shape objects, as each closes: a shape
// object inside another is listed before the one around it. Each row goes
// to out after prefix and before an LF. What is open at once (names of any
// size, a million shapes inside each other) is kept in a stack of room's
// (SceneStructure). Returns how many shapes there were. An error the
// source throws stops it, with the rows before it written.
std::uint64_t ListShapes(ByteSource& source, std::string_view prefix, OutputBuffer& out,
                         StackRoom room = {},
                         std::size_t block_size = AseLineReader::kDefaultBlockSize);

// A shape object as a window lists it.
struct ShapeRow {
    std::uint64_t ordinal = 0;
    // The listed name (see AppendListedName), cut at kShownNameBytes with
    // "..." after it.
    std::string name;
    // The groups field, cut there too.
    std::string groups;
    std::uint64_t splines = 0;
    std::uint64_t vertices = 0;
    // How many of its splines are closed: all a window shows of them. The
    // listing's list of them ("0,2,4,...") would cost a row of a shape of
    // alternately closed splines 3.4 bytes a spline, a file of no vertex
    // lines held in the window many times over.
    std::uint64_t closed = 0;
};
inline constexpr std::size_t kShownNameBytes = 1024;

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
