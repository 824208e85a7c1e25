#include "shape_selection.hpp"

#include <algorithm>

#include "ase_line_reader.hpp"
#include "line_conversion.hpp"
#include "shape_listing.hpp"

namespace ase2heat {

namespace {

template <typename Output>
std::uint64_t ConvertChosenLines(AseLineReader& reader, SceneStructure& scene, Output& output) {
    std::uint64_t count = 0;
    reader.ForEachLine([&](std::string_view line, std::uint64_t separators) {
        const std::string_view converted = scene.Follow(line, separators);
        if (scene.InChosenShape()) {
            count += line_conversion::ConvertLine(converted, separators, output);
        }
    });
    scene.Finish();
    return count;
}

}  // namespace

ShapeChoice ShapeChoice::ByNames(std::vector<Wanted> wanted) {
    ShapeChoice choice;
    for (const Wanted& name : wanted) {
        for (const std::string& form : name.forms) {
            choice.name_bytes_needed_ = std::max(choice.name_bytes_needed_, form.size() + 1);
        }
    }
    choice.matched_.assign(wanted.size(), false);
    choice.wanted_ = std::move(wanted);
    return choice;
}

ShapeChoice ShapeChoice::ByPlaces(std::vector<std::uint64_t> ordinals) {
    ShapeChoice choice;
    std::sort(ordinals.begin(), ordinals.end());
    choice.places_ = std::move(ordinals);
    return choice;
}

std::vector<std::string> ShapeChoice::NamesMatchingNothing() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
        if (!matched_[i]) {
            names.push_back(wanted_[i].given);
        }
    }
    return names;
}

// Every wanted name is tried, so that each one that matches is known to.
bool ShapeChoice::Matches(std::string_view name, std::uint64_t name_size) {
    bool any = false;
    for (std::size_t i = 0; i < wanted_.size(); ++i) {
        for (const std::string& form : wanted_[i].forms) {
            if (form.size() == name_size && form == name) {
                matched_[i] = true;
                any = true;
            }
        }
    }
    return any;
}

bool ShapeChoice::GroupOpened(std::string_view name, std::uint64_t name_size) {
    return Matches(name, name_size);
}

void ShapeChoice::ShapeOpened(ShapeFacts& shape, bool in_marked_group) {
    // Places come in order, as the shapes open.
    while (next_place_ < places_.size() && places_[next_place_] < shape.ordinal) {
        ++next_place_;
    }
    shape.chosen =
        in_marked_group || (next_place_ < places_.size() && places_[next_place_] == shape.ordinal);
}

void ShapeChoice::ShapeNamed(ShapeFacts& shape) {
    // Matched whether or not a group chose it already, so that the name is
    // known to have matched.
    shape.chosen = Matches(shape.name, shape.name_size) || shape.chosen;
}

void ShapeChoice::ShapeClosed(ShapeFacts& shape, const OpenGroups&) {
    if (seen_.size() == kNamesKept) {
        return;
    }
    std::string shown;
    AppendListedName(shown, std::string_view(shape.name).substr(0, kNameBytesKept), false);
    if (shape.name_size > kNameBytesKept) {
        shown.append("...");
    }
    if (std::find(seen_.begin(), seen_.end(), shown) == seen_.end()) {
        seen_.push_back(std::move(shown));
    }
}

// A listed name stands for the name it lists and no other: taken as its
// bytes too, the listed "a\\tb" (of the name a\tb) would also choose a
// shape named a\\tb. A name no listing writes (a backslash that starts no
// escape) stands for its bytes.
std::vector<std::string> FormsOfName(std::string_view given) {
    std::optional<std::string> listed = NameFromListed(given);
    return {listed ? std::move(*listed) : std::string(given)};
}

std::uint64_t ConvertChosenShapes(ByteSource& source, ShapeChoice& choice, OutputLineSink sink,
                                  std::size_t block_size) {
    choice.StartInput();
    SceneStructure scene(choice, {choice.NameBytesNeeded(), false});
    AseLineReader reader(source, block_size, scene.Condenser());
    if (OutputBuffer* const buffer = sink.buffer()) {
        line_conversion::BufferOutput output(*buffer);
        return ConvertChosenLines(reader, scene, output);
    }
    line_conversion::FunctionOutput output(sink);
    return ConvertChosenLines(reader, scene, output);
}

}  // namespace ase2heat
