#include "shape_listing.hpp"

#include <algorithm>
#include <limits>

#include "ase_line_reader.hpp"

namespace ase2heat {

namespace {

constexpr std::size_t kNameReadOnce = std::size_t{64} << 10;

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

// Writes the groups field (see ListShapes), or only its first room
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
    groups.ForEach([&](const StackedText& name, std::uint64_t count) {
        // A short name is read once for all the groups of its run; a long
        // one, which may wait in a temporary file, as each is written.
        const bool short_name = name.size <= kNameReadOnce;
        const std::string read_once = short_name ? name.FirstBytes(kNameReadOnce) : std::string();
        for (std::uint64_t i = 0; i < count && whole; ++i) {
            cut("/");
            // No more of the name than the room takes: a byte is never
            // listed shorter than itself.
            whole = whole && name.size <= room;
            const std::uint64_t part = std::min<std::uint64_t>(name.size, room);
            if (short_name) {
                WriteListedName(cut, std::string_view(read_once).substr(0, part), true);
            } else {
                name.Read(part,
                          [&cut](std::string_view piece) { WriteListedName(cut, piece, true); });
            }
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

class SpillInMemory final : public LineSpill {
  public:
    void Add(std::string_view bytes) override { bytes_.append(bytes); }
    void ReadBack(std::uint64_t size, const std::function<void(std::string_view)>& take) override {
        take(std::string_view(bytes_).substr(0, static_cast<std::size_t>(size)));
    }

  private:
    std::string bytes_;
};

// Follows a source's structure and hands each shape to a function as it
// closes.
template <typename Closed>
class ShapeFollower final : public SceneEvents {
  public:
    explicit ShapeFollower(Closed closed) : closed_(std::move(closed)) {}
    bool GroupOpened(std::string_view, std::uint64_t, const StackedText&) override { return false; }
    void ShapeOpened(ShapeFacts&, bool) override {}
    void ShapeNamed(ShapeFacts&) override {}
    void ShapeClosed(ShapeFacts& shape, const OpenGroups& groups) override {
        closed_(shape, groups);
    }

  private:
    Closed closed_;
};

template <typename Closed>
void FollowShapes(ByteSource& source, SceneStructure::NamesKept kept, StackRoom room, Closed closed,
                  std::size_t read_size = AseLineReader::kDefaultReadSize) {
    ShapeFollower<Closed> follower(std::move(closed));
    SceneStructure scene(follower, kept, room);
    AseLineReader reader(source, read_size, scene.Condenser());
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

std::unique_ptr<LineSpill> MakeLineSpillInMemory() {
    return std::make_unique<SpillInMemory>();
}

std::uint64_t ListShapes(ByteSource& source, std::string_view prefix, OutputBuffer& out,
                         StackRoom room, std::size_t read_size) {
    std::uint64_t shapes = 0;
    const auto list = [&](const ShapeFacts& shape, const OpenGroups& groups) {
        // Written in pieces: a name, or a million nested groups, may be
        // longer than a row is worth holding.
        const auto write = [&out](std::string_view piece) { out.Write(piece); };
        write(prefix);
        shape.stacked_name.Read(shape.name_size, [&write](std::string_view piece) {
            WriteListedName(write, piece, false);
        });
        write("\t");
        WriteGroups(write, groups);
        WriteCounts(write, shape);
        write("\n");
        ++shapes;
    };
    // The names are read back from the stack, whole: in memory only as
    // much as a name needs to be known by.
    FollowShapes(source, {0, true, SIZE_MAX}, room, list, read_size);
    return shapes;
}

std::string CutName(std::string_view first_bytes, std::uint64_t size) {
    std::string shown;
    AppendListedName(shown, first_bytes.substr(0, kShownNameBytes), false);
    if (size > kShownNameBytes) {
        shown.append(kNameCutMark);
    }
    return shown;
}

std::string ShownName(const ShapeFacts& shape) {
    return CutName(shape.name, shape.name_size);
}

// The name and the groups field cut alike, since a shape deep in groups,
// or in a group of a long name, would otherwise cost each of its rows that
// field whole.
ShapeRow WindowRow(const ShapeFacts& shape, const OpenGroups& groups) {
    ShapeRow row;
    row.place = shape.place;
    row.name = ShownName(shape);
    if (!WriteGroups([&row](std::string_view piece) { row.groups.append(piece); }, groups,
                     kShownNameBytes)) {
        row.groups.append(kNameCutMark);
    }
    row.splines = shape.splines;
    row.vertices = shape.vertices;
    for (std::uint64_t spline = 0; spline < shape.splines; ++spline) {
        row.closed += shape.IsClosed(spline);
    }
    return row;
}

void ForEachShapeRow(ByteSource& source, const std::function<void(ShapeRow)>& take,
                     StackRoom room) {
    FollowShapes(
        source, {kShownNameBytes + 1, true}, room,
        [&](const ShapeFacts& shape, const OpenGroups& groups) { take(WindowRow(shape, groups)); });
}

}  // namespace ase2heat
