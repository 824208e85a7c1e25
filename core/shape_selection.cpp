#include "shape_selection.hpp"

#include <algorithm>
#include <cstring>

#include "ase_line_reader.hpp"
#include "line_conversion.hpp"
#include "shape_listing.hpp"

namespace ase2heat {

namespace {

// The vertex lines of shapes not yet decided (ShapeFacts::decided), held in
// file order together with the chosen lines that follow them, until no open
// shape is undecided: then those of shapes chosen after all are written.
// Follows the choice's events to learn what is decided, and when.
class HeldLines final : public SceneEvents {
  public:
    HeldLines(ShapeChoice& choice, const MakeNameSpill& make_spill)
        : choice_(choice), make_spill_(make_spill) {}

    bool GroupOpened(std::string_view name, std::uint64_t name_size) override {
        return choice_.GroupOpened(name, name_size);
    }
    void ShapeOpened(ShapeFacts& shape, bool in_marked_group) override {
        choice_.ShapeOpened(shape, in_marked_group);
        undecided_ += !shape.decided;
    }
    void ShapeNamed(ShapeFacts& shape) override {
        const bool undecided = !shape.decided;
        choice_.ShapeNamed(shape);
        if (undecided) {
            Decided(shape);
        }
    }
    void ShapeClosed(ShapeFacts& shape, const OpenGroups& groups) override {
        const bool undecided = !shape.decided;
        choice_.ShapeClosed(shape, groups);
        if (undecided) {
            Decided(shape);
        }
    }

    // Whether lines are held, or may have to be: the line just followed
    // then goes to Take, not to the output.
    bool Holding() const { return undecided_ > 0 || held_bytes_ > 0; }

    // Holds line if it is a vertex line of the innermost open shape, unless
    // that is known not to be chosen.
    void Take(std::string_view line, ShapeFacts* innermost) {
        line_conversion::Coordinates xy;
        if (innermost == nullptr || (innermost->decided && !innermost->chosen) ||
            !line_conversion::FindVertexCoordinatesByWords(line, xy)) {
            return;
        }
        std::uint64_t owner = kChosen;
        if (!innermost->decided) {
            // The shape's place among those with lines held, kept with it
            // (from 1: 0 is none yet).
            if (innermost->tag == 0) {
                chosen_.push_back(false);
                innermost->tag = chosen_.size();
            }
            owner = innermost->tag - 1;
        }
        if (!spill_) {
            spill_ = make_spill_();
        }
        const std::uint64_t header[] = {owner, xy.x.size(), xy.y.size()};
        spill_->Add({reinterpret_cast<const char*>(header), sizeof header});
        spill_->Add(xy.x);
        spill_->Add(xy.y);
        held_bytes_ += sizeof header + xy.x.size() + xy.y.size();
    }

    // Once every open shape is decided, writes the held lines of the shapes
    // chosen to output; returns how many there were.
    template <typename Output>
    std::uint64_t Release(Output& output) {
        if (undecided_ > 0 || held_bytes_ == 0) {
            return 0;
        }
        std::uint64_t count = 0;
        std::string pending;
        spill_->ReadBack(held_bytes_, [&](std::string_view piece) {
            pending.append(piece);
            std::size_t at = 0;
            std::uint64_t header[3];
            while (pending.size() - at >= sizeof header) {
                std::memcpy(header, pending.data() + at, sizeof header);
                const std::size_t x_at = at + sizeof header;
                const std::size_t end = x_at + header[1] + header[2];
                if (end > pending.size()) {
                    break;
                }
                if (header[0] == kChosen || chosen_[header[0]]) {
                    const std::string_view record(pending);
                    output.LongLine({record.substr(x_at, header[1]),
                                     record.substr(x_at + header[1], header[2])});
                    ++count;
                }
                at = end;
            }
            pending.erase(0, at);
        });
        spill_.reset();
        held_bytes_ = 0;
        chosen_.clear();
        return count;
    }

  private:
    // The owner of a held line of a shape already chosen.
    static constexpr std::uint64_t kChosen = UINT64_MAX;

    void Decided(ShapeFacts& shape) {
        --undecided_;
        if (shape.tag != 0) {
            chosen_[shape.tag - 1] = shape.chosen;
            shape.tag = 0;
        }
    }

    ShapeChoice& choice_;
    const MakeNameSpill& make_spill_;
    std::unique_ptr<NameSpill> spill_;
    // Each held line: its owner (a place in chosen_, or kChosen), the sizes
    // of its x and y, then their bytes.
    std::uint64_t held_bytes_ = 0;
    std::uint64_t undecided_ = 0;
    // For each shape that had lines held, in the order it first had,
    // whether it was chosen once decided, a bit each; an open undecided
    // shape's place here is its tag (ShapeFacts::tag), less one.
    std::vector<bool> chosen_;
};

template <typename Output>
std::uint64_t ConvertChosenLines(AseLineReader& reader, SceneStructure& scene, HeldLines& held,
                                 Output& output) {
    std::uint64_t count = 0;
    reader.ForEachLine([&](std::string_view line, std::uint64_t separators) {
        const std::string_view converted = scene.Follow(line, separators);
        if (held.Holding()) [[unlikely]] {
            held.Take(converted, scene.Innermost());
            count += held.Release(output);
        } else if (scene.InChosenShape()) {
            count += line_conversion::ConvertLine(converted, separators, output);
        }
    });
    scene.Finish();
    return count + held.Release(output);
}

}  // namespace

ShapeChoice ShapeChoice::ByNames(std::vector<Wanted> wanted) {
    ShapeChoice choice;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        for (const std::string& form : wanted[i].forms) {
            choice.name_bytes_needed_ = std::max(choice.name_bytes_needed_, form.size() + 1);
            std::vector<std::size_t>& givers = choice.forms_[form];
            if (givers.empty() || givers.back() != i) {
                givers.push_back(i);
            }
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

// Looked up once, whatever the number of names: every name given in that
// form is known to have matched. A name longer than what is kept of it is
// longer than every form.
bool ShapeChoice::Matches(std::string_view name, std::uint64_t name_size) {
    if (name_size != name.size()) {
        return false;
    }
    const auto found = forms_.find(name);
    if (found == forms_.end()) {
        return false;
    }
    for (const std::size_t given : found->second) {
        matched_[given] = true;
    }
    return true;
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
    // Chosen by places, or by a group, it is decided; by names, once its
    // name is known.
    shape.decided = shape.chosen || wanted_.empty();
}

void ShapeChoice::ShapeNamed(ShapeFacts& shape) {
    // Matched whether or not a group chose it already, so that the name is
    // known to have matched.
    shape.chosen = Matches(shape.name, shape.name_size) || shape.chosen;
    shape.decided = true;
    CheckPlaceName(shape);
}

void ShapeChoice::ShapeClosed(ShapeFacts& shape, const OpenGroups&) {
    // A shape with no name line has the empty name.
    if (!shape.named) {
        shape.chosen = Matches({}, 0) || shape.chosen;
        CheckPlaceName(shape);
    }
    shape.decided = true;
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
                                  std::size_t block_size, const MakeNameSpill& make_spill,
                                  StackRoom room) {
    choice.StartInput();
    HeldLines held(choice, make_spill);
    SceneStructure scene(held, {choice.NameBytesNeeded(), false}, room);
    AseLineReader reader(source, block_size, scene.Condenser());
    std::uint64_t count = 0;
    if (OutputBuffer* const buffer = sink.buffer()) {
        line_conversion::BufferOutput output(*buffer);
        count = ConvertChosenLines(reader, scene, held, output);
    } else {
        line_conversion::FunctionOutput output(sink);
        count = ConvertChosenLines(reader, scene, held, output);
    }
    choice.InputEnded();
    return count;
}

}  // namespace ase2heat
