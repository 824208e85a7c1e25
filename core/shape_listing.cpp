#include "shape_listing.hpp"

#include <algorithm>
#include <limits>

#include "ase_line_reader.hpp"

namespace ase2heat {

namespace {

constexpr std::string_view kCutMark = "...";

// Writes name as a listing shows it (AppendListedName), the bytes that
// stand as they are in runs.
template <typename Write>
void WriteListedName(Write&& write, std::string_view name, bool in_groups) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::string_view escaped;
        switch (name[i]) {
            case '\\':
                escaped = "\\\\";
                break;
            case '\t':
                escaped = "\\t";
                break;
            case '\n':
                escaped = "\\n";
                break;
            case '\r':
                escaped = "\\r";
                break;
            case '\0':
                escaped = "\\0";
                break;
            case '/':
                escaped = in_groups ? "\\/" : "";
                break;
            default:
                break;
        }
        if (!escaped.empty()) {
            write(name.substr(run, i - run));
            write(escaped);
            run = i + 1;
        }
    }
    write(name.substr(run));
}

// Writes the groups field (see ShapeRowText), or only its first room
// bytes; returns false when room cut it short.
template <typename Write>
bool WriteGroups(Write&& write, const OpenGroups& groups,
                 std::uint64_t room = std::numeric_limits<std::uint64_t>::max()) {
    bool whole = true;
    const auto cut = [&](std::string_view piece) {
        const auto fits = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), room));
        write(piece.substr(0, fits));
        room -= fits;
        whole = whole && fits == piece.size();
    };
    groups.ForEach([&](std::string_view name, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count && whole; ++i) {
            cut("/");
            // No more of the name than the room takes: a byte is never
            // listed shorter than itself.
            whole = whole && name.size() <= room;
            WriteListedName(cut,
                            name.substr(0, static_cast<std::size_t>(
                                               std::min<std::uint64_t>(name.size(), room))),
                            true);
        }
        return whole;
    });
    return whole;
}

// Which splines are closed, as numbers and ranges: "0,2-4".
template <typename Write>
void WriteClosedSplines(Write&& write, const ShapeFacts& shape) {
    bool first = true;
    for (std::uint64_t spline = 0; spline < shape.splines; ++spline) {
        if (!shape.IsClosed(spline)) {
            continue;
        }
        std::uint64_t last = spline;
        while (last + 1 < shape.splines && shape.IsClosed(last + 1)) {
            ++last;
        }
        write(first ? "" : ",");
        write(std::to_string(spline));
        if (last > spline) {
            write("-");
            write(std::to_string(last));
        }
        first = false;
        spline = last;
    }
}

// The fields after the groups, from the tab before the splines on.
template <typename Write>
void WriteCounts(Write&& write, const ShapeFacts& shape) {
    write("\t");
    write(std::to_string(shape.splines));
    write("\t");
    write(std::to_string(shape.vertices));
    write("\t");
    WriteClosedSplines(write, shape);
}

class SpillInMemory final : public NameSpill {
  public:
    void Add(std::string_view bytes) override { bytes_.append(bytes); }
    void ReadBack(std::uint64_t size, const std::function<void(std::string_view)>& take) override {
        take(std::string_view(bytes_).substr(0, static_cast<std::size_t>(size)));
    }

  private:
    std::string bytes_;
};

// Follows a source's structure and hands each shape to a function as it
// closes, with the spill of the rest of its name when it had one.
template <typename Closed>
class ShapeFollower final : public SceneEvents {
  public:
    // Without make_spill, names are kept only as far as the structure keeps
    // them.
    ShapeFollower(Closed closed, const MakeNameSpill* make_spill)
        : closed_(std::move(closed)), make_spill_(make_spill) {}
    bool GroupOpened(std::string_view, std::uint64_t) override { return false; }
    void ShapeOpened(ShapeFacts&, bool) override {}
    void NamePastKept(ShapeFacts& shape, std::string_view bytes) override {
        if (make_spill_ == nullptr) {
            return;  // the name is shown cut
        }
        // Only the shape being named takes bytes, and it is the innermost
        // open one: its spill is the last, if it has one yet.
        if (spills_.empty() || spills_.back().first != shape.ordinal) {
            spills_.emplace_back(shape.ordinal, (*make_spill_)());
        }
        spills_.back().second->Add(bytes);
    }
    void ShapeNamed(ShapeFacts&) override {}
    void ShapeClosed(ShapeFacts& shape, const OpenGroups& groups) override {
        NameSpill* spill = nullptr;
        if (!spills_.empty() && spills_.back().first == shape.ordinal) {
            spill = spills_.back().second.get();
        }
        closed_(shape, groups, spill);
        if (spill != nullptr) {
            spills_.pop_back();
        }
    }

  private:
    Closed closed_;
    const MakeNameSpill* make_spill_;
    // The spills of open shapes, innermost last.
    std::vector<std::pair<std::uint64_t, std::unique_ptr<NameSpill>>> spills_;
};

template <typename Closed>
void FollowShapes(ByteSource& source, SceneStructure::NamesKept kept,
                  const MakeNameSpill* make_spill, Closed closed,
                  std::size_t block_size = AseLineReader::kDefaultBlockSize) {
    ShapeFollower<Closed> follower(std::move(closed), make_spill);
    SceneStructure scene(follower, kept);
    AseLineReader reader(source, block_size, scene.Condenser());
    reader.ForEachLine([&scene](std::string_view line, std::uint64_t separators) {
        scene.Follow(line, separators);
    });
    scene.Finish();
}

}  // namespace

void AppendListedName(std::string& to, std::string_view name, bool in_groups) {
    WriteListedName([&to](std::string_view piece) { to.append(piece); }, name, in_groups);
}

std::optional<std::string> NameFromListed(std::string_view listed) {
    std::string name;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] != '\\') {
            name += listed[i];
            continue;
        }
        if (++i == listed.size()) {
            return std::nullopt;
        }
        switch (listed[i]) {
            case '\\':
            case '/':
                name += listed[i];
                break;
            case 't':
                name += '\t';
                break;
            case 'n':
                name += '\n';
                break;
            case 'r':
                name += '\r';
                break;
            case '0':
                name += '\0';
                break;
            case 'x': {
                // A control character as a terminal is shown it
                // (ControlEscaper): two hex digits.
                const auto digit = [&listed](std::size_t at) {
                    const char c = at < listed.size() ? listed[at] : '\0';
                    return c >= '0' && c <= '9'   ? c - '0'
                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
                };
                const int high = digit(i + 1);
                const int low = digit(i + 2);
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                name += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return name;
}

std::string ShapeRowText(const ShapeFacts& shape, const OpenGroups& groups) {
    std::string row;
    const auto append = [&row](std::string_view piece) { row.append(piece); };
    WriteListedName(append, shape.name, false);
    append("\t");
    WriteGroups(append, groups);
    WriteCounts(append, shape);
    return row;
}

std::unique_ptr<NameSpill> MakeNameSpillInMemory() {
    return std::make_unique<SpillInMemory>();
}

std::uint64_t ListShapes(ByteSource& source, std::string_view prefix, OutputBuffer& out,
                         const MakeNameSpill& make_spill, std::size_t block_size) {
    std::uint64_t shapes = 0;
    const auto list = [&](const ShapeFacts& shape, const OpenGroups& groups, NameSpill* spill) {
        // Written in pieces: a name, or a million nested groups, may be
        // longer than a row is worth holding.
        const auto write = [&out](std::string_view piece) { out.Write(piece); };
        write(prefix);
        WriteListedName(write, shape.name, false);
        if (spill != nullptr) {
            spill->ReadBack(shape.name_size - shape.name.size(), [&write](std::string_view piece) {
                WriteListedName(write, piece, false);
            });
        }
        write("\t");
        WriteGroups(write, groups);
        WriteCounts(write, shape);
        write("\n");
        ++shapes;
    };
    FollowShapes(source, {kListedNameInMemory, true}, &make_spill, list, block_size);
    return shapes;
}

std::string ShownName(const ShapeFacts& shape) {
    std::string shown;
    AppendListedName(shown, std::string_view(shape.name).substr(0, kShownNameBytes), false);
    if (shape.name_size > kShownNameBytes) {
        shown.append(kCutMark);
    }
    return shown;
}

namespace {

// A shape as a window lists it: the name and the groups field cut alike,
// since a shape deep in groups, or in a group of a long name, would
// otherwise cost each of its rows that field whole.
ShapeRow WindowRow(const ShapeFacts& shape, const OpenGroups& groups) {
    ShapeRow row;
    row.ordinal = shape.ordinal;
    row.name = ShownName(shape);
    if (!WriteGroups([&row](std::string_view piece) { row.groups.append(piece); }, groups,
                     kShownNameBytes)) {
        row.groups.append(kCutMark);
    }
    row.splines = shape.splines;
    row.vertices = shape.vertices;
    WriteClosedSplines([&row](std::string_view piece) { row.closed.append(piece); }, shape);
    return row;
}

}  // namespace

void ForEachShapeRow(ByteSource& source, const std::function<void(ShapeRow)>& take) {
    FollowShapes(source, {kShownNameBytes + 1, true}, nullptr,
                 [&](const ShapeFacts& shape, const OpenGroups& groups, NameSpill*) {
                     take(WindowRow(shape, groups));
                 });
}

}  // namespace ase2heat
