#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ase_line_reader.hpp"
#include "byte_source.hpp"
#include "convert_ase.hpp"
#include "scene_structure.hpp"
#include "shape_glob.hpp"
#include "shape_listing.hpp"
#include "shape_spans.hpp"

namespace ase2heat {

// Which shape objects a conversion takes: those the user named, or those
// at the places a window's chooser lists. It follows every input the
// conversions read, and remembers what it found for a message afterwards.
class ShapeChoice final : public SceneEvents {
  public:
    // A name the user gave, and the byte forms it matches a name in (see
    // FormsOfName; a system may add forms of its own).
    struct Wanted {
        std::string given;
        std::vector<std::string> forms;
    };

    // The shapes named by one of wanted, and those inside a group named by
    // one: a name matches when its bytes are one of the forms', case as
    // written.
    // With patterns, also those whose name, or one of whose groups' names,
    // a pattern matches (ShapeGlob).
    static ShapeChoice ByNames(std::vector<Wanted> wanted, std::vector<ShapeGlob> patterns = {});
    // The shapes at these places among the input's shape objects
    // (ShapeFacts::place). With names, one for each place as a window's
    // row shows it (ShapeRow::name), each place must hold a shape of that
    // name: one that holds another, or none, throws
    // ShapesChangedError, as soon as it is known (a shape's name comes
    // before its vertex lines), so that a file written again since its
    // shapes were listed gives no other shapes than those chosen.
    static ShapeChoice ByPlaces(std::vector<std::uint64_t> places,
                                std::vector<std::string> names = {});

    // The names given that matched no shape or group in any input so far,
    // and the patterns.
    std::vector<std::string> NamesMatchingNothing() const;
    std::vector<std::string> PatternsMatchingNothing() const;
    // The first kNamesKept names of the shapes read, as a window's row
    // shows them (ShownName): any name a modeller types given back whole,
    // so that a message's copy of it, pasted back, chooses its shape.
    const std::vector<std::string>& NamesSeen() const { return seen_; }
    static constexpr std::size_t kNamesKept = 10;

    // How many bytes of a name matching needs to see.
    std::size_t NameBytesNeeded() const { return name_bytes_needed_; }
    // Whether matching needs the groups' names whole (a pattern does).
    bool GroupNamesNeeded() const { return !patterns_.empty(); }
    // How many bytes of a shape's name the structure is to keep in its
    // stack: a pattern reads a long name back whole.
    std::uint64_t StackedNameBytesNeeded() const { return patterns_.empty() ? 0 : UINT64_MAX; }

    bool GroupOpened(std::string_view name, std::uint64_t name_size,
                     const StackedText& whole) override;
    void ShapeOpened(ShapeFacts& shape, bool in_marked_group) override;
    void ShapeNamed(ShapeFacts& shape) override;
    void ShapeClosed(ShapeFacts& shape, const OpenGroups& groups) override;

    // Starts again at the first shape, for the next input.
    void StartInput() {
        next_place_ = 0;
        shapes_ = 0;
    }
    // The input is read: throws ShapesChangedError when a place named
    // (ByPlaces) was past its last shape.
    void InputEnded() const;

  private:
    ShapeChoice() = default;
    bool Matches(std::string_view name, std::uint64_t name_size);
    // Whether a pattern matches, marking each that does.
    bool PatternsMatch(std::string_view name);
    // The same for a name longer than what is kept of it in memory, read
    // back once from the structure's stack.
    bool PatternsMatchStacked(const StackedText& name);
    // Throws when shape, at a place named, bears another name.
    void CheckPlaceName(const ShapeFacts& shape) const;

    // Each form a name was given in, and the names (places in wanted_)
    // given in it.
    struct FormHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view form) const {
            return std::hash<std::string_view>{}(form);
        }
    };
    std::unordered_map<std::string, std::vector<std::size_t>, FormHash, std::equal_to<>> forms_;
    std::vector<Wanted> wanted_;
    std::vector<bool> matched_;
    std::vector<ShapeGlob> patterns_;
    std::vector<bool> pattern_matched_;
    std::vector<std::uint64_t> places_;
    // The name each place must hold, when given.
    std::vector<std::string> place_names_;
    std::uint64_t shapes_ = 0;
    std::size_t next_place_ = 0;
    std::size_t name_bytes_needed_ = kShownNameBytes + 1;
    std::vector<std::string> seen_;
};

// A file written again since a window listed its shapes: a place chosen
// there holds a shape of another name now, or none.
class ShapesChangedError : public std::runtime_error {
  public:
    ShapesChangedError()
        : std::runtime_error("The file has changed since its shapes were listed") {}
};

// The byte forms a name the user gave matches: the name it stands for as a
// listing writes it (NameFromListed), or, when no listing writes it so,
// itself.
std::vector<std::string> FormsOfName(std::string_view given);

// Converts the vertex lines of the shapes choice takes, as ConvertAseSource
// converts every vertex line: each selected line exactly as the whole
// conversion writes it. Returns how many lines there were. The lines of a
// shape not yet known to be chosen (its name still to come), and those
// after them, wait in a spill of make_spill's until it is. What is open at
// once is kept in a stack of room's (SceneStructure). With spans, tells
// them where each chosen shape's lines are, as ConvertTellingShapes tells
// of every shape, so that a picture of the chosen lines draws each shape
// apart too (the groups' names are then kept whole while open).
std::uint64_t ConvertChosenShapes(ByteSource& source, ShapeChoice& choice, OutputLineSink sink,
                                  std::size_t read_size = AseLineReader::kDefaultReadSize,
                                  const MakeLineSpill& make_spill = MakeLineSpillInMemory,
                                  StackRoom room = {}, ShapeSpanEvents* spans = nullptr);

}  // namespace ase2heat
