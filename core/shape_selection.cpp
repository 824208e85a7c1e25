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

ShapeChoice ShapeChoice::ByPlaces(std::vector<std::uint64_t> ordinals,
                                  std::vector<std::string> names) {
    ShapeChoice choice;
    std::vector<std::size_t> order(ordinals.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&ordinals](std::size_t a, std::size_t b) { return ordinals[a] < ordinals[b]; });
    for (const std::size_t i : order) {
        choice.places_.push_back(ordinals[i]);
        if (!names.empty()) {
            choice.place_names_.push_back(std::move(names[i]));
        }
    }
    if (!names.empty()) {
        // Enough of each name to show it as a row does.
        choice.name_bytes_needed_ = std::max(choice.name_bytes_needed_, kShownNameBytes + 1);
    }
    return choice;
}

void ShapeChoice::CheckPlaceName(const ShapeFacts& shape) const {
    if (place_names_.empty()) {
        return;
    }
    const auto place = std::lower_bound(places_.begin(), places_.end(), shape.ordinal);
    if (place == places_.end() || *place != shape.ordinal) {
        return;
    }
    if (ShownName(shape) != place_names_[static_cast<std::size_t>(place - places_.begin())]) {
        throw ShapesChangedError();
    }
}

void ShapeChoice::InputEnded() const {
    if (!place_names_.empty() && !places_.empty() && places_.back() >= shapes_) {
        throw ShapesChangedError();
    }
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
    shapes_ = shape.ordinal + 1;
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
    CheckPlaceName(shape);
}

void ShapeChoice::ShapeClosed(ShapeFacts& shape, const OpenGroups&) {
    if (!shape.named) {
        CheckPlaceName(shape);  // the empty name
    }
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

std::vector<std::string> FormsOfName(std::string_view given) {
    std::vector<std::string> forms{std::string(given)};
    if (const std::optional<std::string> listed = NameFromListed(given);
        listed && *listed != given) {
        forms.push_back(*listed);
    }
    return forms;
}

std::uint64_t ConvertChosenShapes(ByteSource& source, ShapeChoice& choice, OutputLineSink sink,
                                  std::size_t block_size) {
    choice.StartInput();
    SceneStructure scene(choice, {choice.NameBytesNeeded(), false});
    AseLineReader reader(source, block_size, scene.Condenser());
    std::uint64_t count = 0;
    if (OutputBuffer* const buffer = sink.buffer()) {
        line_conversion::BufferOutput output(*buffer);
        count = ConvertChosenLines(reader, scene, output);
    } else {
        line_conversion::FunctionOutput output(sink);
        count = ConvertChosenLines(reader, scene, output);
    }
    choice.InputEnded();
    return count;
}

}  // namespace ase2heat
