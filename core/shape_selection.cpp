#include "shape_selection.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "ase_line_reader.hpp"
#include "line_conversion.hpp"
#include "shape_listing.hpp"

namespace ase2heat {

namespace {

// The vertex lines of shapes not yet decided (ShapeFacts::decided), held in
// file order together with the chosen lines that follow them, until no open
// shape is undecided: then those of shapes chosen after all are written.
// Follows the choice's events to learn what is decided, and when.
//
// Told of spans (ShapeSpanEvents), it notes the shape object of each line
// it writes (NoteOwnersIn), and tells spans of each chosen shape that closes in
// the order of the lines: a shape that closes while lines are held, its
// own or those of a shape around it, is told of only once they are
// written, its name held with them (so the names wait on disk too).
class HeldLines final : public SceneEvents {
  public:
    HeldLines(ShapeChoice& choice, const MakeLineSpill& make_spill, ShapeSpanEvents* spans)
        : choice_(choice), make_spill_(make_spill), spans_(spans) {}
    // Where the shape of each held line written is noted (with spans).
    void NoteOwnersIn(std::optional<std::uint64_t>& owner) { owner_ = &owner; }

    bool GroupOpened(std::string_view name, std::uint64_t name_size,
                     const StackedText& whole) override {
        return choice_.GroupOpened(name, name_size, whole);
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
        if (spans_ != nullptr && shape.chosen) {
            if (held_bytes_ > 0) {
                HoldClosed(shape);
            } else {
                spans_->ShapeClosed(shape, groups);
            }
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
            // The shape's owner number, kept with it as its tag (from 1: 0
            // is none yet).
            if (innermost->tag == 0) {
                written_.push_back(false);
                innermost->tag = written_.size();
            }
            owner = innermost->tag - 1;
        }
        Hold({owner, xy.x.size(), xy.y.size(), innermost->place}, xy.x, xy.y);
    }

    // Once every open shape is decided, writes the held lines of the shapes
    // chosen to output; returns how many there were. The shapes that closed
    // meanwhile are told to spans with groups.
    template <typename Output>
    std::uint64_t Release(Output& output, const OpenGroups& groups) {
        if (undecided_ > 0 || held_bytes_ == 0) {
            return 0;
        }
        std::uint64_t count = 0;
        std::string pending;
        spill_->ReadBack(held_bytes_, [&](std::string_view piece) {
            pending.append(piece);
            std::size_t at = 0;
            std::uint64_t header[kHeaderWords];
            while (pending.size() - at >= sizeof header) {
                std::memcpy(header, pending.data() + at, sizeof header);
                const std::size_t x_at = at + sizeof header;
                const std::size_t end = x_at + header[1] + (header[0] == kClosed ? 0 : header[2]);
                if (end > pending.size()) {
                    break;
                }
                const std::string_view record(pending);
                if (header[0] == kClosed) {
                    ShapeFacts closed;
                    closed.place = header[3];
                    closed.name = record.substr(x_at, header[1]);
                    closed.name_size = header[2];
                    closed.named = true;
                    closed.chosen = closed.decided = true;
                    spans_->ShapeClosed(closed, groups);
                } else if (header[0] == kChosen || written_[header[0]]) {
                    if (owner_ != nullptr) {
                        *owner_ = header[3];
                    }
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
        written_.clear();
        return count;
    }

  private:
    // The owner of a held line of a shape already chosen; and the mark of
    // a held close (HoldClosed).
    static constexpr std::uint64_t kChosen = UINT64_MAX;
    static constexpr std::uint64_t kClosed = UINT64_MAX - 1;
    static constexpr std::size_t kHeaderWords = 4;

    void Hold(const std::uint64_t (&header)[kHeaderWords], std::string_view first,
              std::string_view second) {
        if (!spill_) {
            spill_ = make_spill_();
        }
        spill_->Add({reinterpret_cast<const char*>(header), sizeof header});
        spill_->Add(first);
        spill_->Add(second);
        held_bytes_ += sizeof header + first.size() + second.size();
    }

    // A chosen shape closed while lines are held: its place and as much
    // of its name as a row shows, told once the lines before are written.
    void HoldClosed(const ShapeFacts& shape) {
        const std::string_view kept =
            std::string_view(shape.name)
                .substr(0, std::min(shape.name.size(), kShownNameBytes + 1));
        Hold({kClosed, kept.size(), shape.name_size, shape.place}, kept, {});
    }

    void Decided(ShapeFacts& shape) {
        --undecided_;
        if (shape.tag != 0) {
            written_[shape.tag - 1] = shape.chosen;
            shape.tag = 0;
        }
    }

    ShapeChoice& choice_;
    const MakeLineSpill& make_spill_;
    ShapeSpanEvents* spans_;
    std::optional<std::uint64_t>* owner_ = nullptr;
    std::unique_ptr<LineSpill> spill_;
    // Each held line: its owner (its number in written_, or kChosen), the sizes
    // of its x and y, its shape's place, then the bytes of x and y. Each
    // held close: kClosed, the size of the name kept, the name's whole
    // size, the place, then the name kept.
    std::uint64_t held_bytes_ = 0;
    std::uint64_t undecided_ = 0;
    // For each owner, a shape that had lines held while undecided,
    // numbered in the order it first had: whether its held lines are
    // written, a bit each, set from ShapeFacts::chosen as it is decided.
    // An open undecided shape's number here is its tag (ShapeFacts::tag),
    // less one.
    std::vector<bool> written_;
};

// Notes in owner the shape of each line written directly (held lines note
// their own as they are released).
template <typename Output>
std::uint64_t ConvertChosenLines(AseLineReader& reader, SceneStructure& scene, HeldLines& held,
                                 Output& output, std::optional<std::uint64_t>& owner) {
    std::uint64_t count = 0;
    reader.ForEachLine([&](std::string_view line, std::uint64_t separators) {
        const std::string_view converted = scene.Follow(line, separators);
        if (held.Holding()) [[unlikely]] {
            held.Take(converted, scene.Innermost());
            count += held.Release(output, scene.Groups());
        } else if (scene.InChosenShape()) {
            owner = scene.Innermost()->place;
            count += line_conversion::ConvertLine(converted, separators, output);
        }
    });
    scene.Finish();
    return count + held.Release(output, scene.Groups());
}

}  // namespace

ShapeChoice ShapeChoice::ByNames(std::vector<Wanted> wanted, std::vector<ShapeGlob> patterns) {
    ShapeChoice choice;
    choice.pattern_matched_.assign(patterns.size(), false);
    choice.patterns_ = std::move(patterns);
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

ShapeChoice ShapeChoice::ByPlaces(std::vector<std::uint64_t> places,
                                  std::vector<std::string> names) {
    ShapeChoice choice;
    std::vector<std::size_t> order(places.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&places](std::size_t a, std::size_t b) { return places[a] < places[b]; });
    for (const std::size_t i : order) {
        choice.places_.push_back(places[i]);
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
    const auto found = std::lower_bound(places_.begin(), places_.end(), shape.place);
    if (found == places_.end() || *found != shape.place) {
        return;
    }
    if (ShownName(shape) != place_names_[static_cast<std::size_t>(found - places_.begin())]) {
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

std::vector<std::string> ShapeChoice::PatternsMatchingNothing() const {
    std::vector<std::string> patterns;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (!pattern_matched_[i]) {
            patterns.push_back(patterns_[i].pattern());
        }
    }
    return patterns;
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

bool ShapeChoice::PatternsMatch(std::string_view name) {
    bool any = false;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (patterns_[i].Matches(name)) {
            pattern_matched_[i] = true;
            any = true;
        }
    }
    return any;
}

// Where patterns have names kept whole in the stack (StackedNameBytesNeeded,
// GroupNamesNeeded): each piece read goes to every pattern's matcher.
bool ShapeChoice::PatternsMatchStacked(const StackedText& name) {
    std::vector<ShapeGlob::Matcher> matchers(patterns_.begin(), patterns_.end());
    name.Read(name.size, [&matchers](std::string_view piece) {
        for (ShapeGlob::Matcher& matcher : matchers) {
            matcher.Feed(piece);
        }
    });
    bool any = false;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (matchers[i].Matched()) {
            pattern_matched_[i] = true;
            any = true;
        }
    }
    return any;
}

bool ShapeChoice::GroupOpened(std::string_view name, std::uint64_t name_size,
                              const StackedText& whole) {
    const bool by_pattern =
        name_size == name.size() ? PatternsMatch(name) : PatternsMatchStacked(whole);
    return Matches(name, name_size) || by_pattern;
}

void ShapeChoice::ShapeOpened(ShapeFacts& shape, bool in_marked_group) {
    shapes_ = shape.place + 1;
    // Places come in order, as the shapes open.
    while (next_place_ < places_.size() && places_[next_place_] < shape.place) {
        ++next_place_;
    }
    shape.chosen =
        in_marked_group || (next_place_ < places_.size() && places_[next_place_] == shape.place);
    // Chosen by places, or by a group, it is decided; by names or
    // patterns, once its name is known (it may come after its lines).
    shape.decided = shape.chosen || (wanted_.empty() && patterns_.empty());
}

void ShapeChoice::ShapeNamed(ShapeFacts& shape) {
    // Matched whether or not a group chose it already, so that the name is
    // known to have matched.
    const bool by_name = Matches(shape.name, shape.name_size);
    const bool by_pattern = shape.name_size == shape.name.size()
                                ? PatternsMatch(shape.name)
                                : PatternsMatchStacked(shape.stacked_name);
    shape.chosen = by_name || by_pattern || shape.chosen;
    shape.decided = true;
    CheckPlaceName(shape);
}

void ShapeChoice::ShapeClosed(ShapeFacts& shape, const OpenGroups&) {
    // A shape with no name line has the empty name.
    if (!shape.named) {
        const bool by_name = Matches({}, 0);
        shape.chosen = PatternsMatch({}) || by_name || shape.chosen;
        CheckPlaceName(shape);
    }
    shape.decided = true;
    if (seen_.size() == kNamesKept) {
        return;
    }
    std::string shown = ShownName(shape);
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
                                  std::size_t read_size, const MakeLineSpill& make_spill,
                                  StackRoom room, ShapeSpanEvents* spans) {
    choice.StartInput();
    HeldLines held(choice, make_spill, spans);
    // Told of spans, the structure keeps what they are told: a name as a
    // row shows it, and the groups' names.
    const std::size_t name_bytes = spans != nullptr
                                       ? std::max(choice.NameBytesNeeded(), kShownNameBytes + 1)
                                       : choice.NameBytesNeeded();
    SceneStructure scene(held,
                         {name_bytes, choice.GroupNamesNeeded() || spans != nullptr,
                          choice.StackedNameBytesNeeded()},
                         room);
    AseLineReader reader(source, read_size, scene.Condenser());
    std::uint64_t count = 0;
    if (spans != nullptr) {
        // Each line written is told to spans as ConvertTellingShapes tells
        // it; the lines note their shapes in the sink's owner.
        SpanTellingSink telling(sink, *spans, scene);
        held.NoteOwnersIn(telling.owner);
        const auto write = [&telling](std::string_view line) { telling.Write(line); };
        line_conversion::FunctionOutput output{OutputLineSink(write)};
        count = ConvertChosenLines(reader, scene, held, output, telling.owner);
    } else if (OutputBuffer* const buffer = sink.buffer()) {
        std::optional<std::uint64_t> owner;  // not told
        line_conversion::BufferOutput output(*buffer);
        count = ConvertChosenLines(reader, scene, held, output, owner);
    } else {
        std::optional<std::uint64_t> owner;
        line_conversion::FunctionOutput output(sink);
        count = ConvertChosenLines(reader, scene, held, output, owner);
    }
    choice.InputEnded();
    return count;
}

}  // namespace ase2heat
