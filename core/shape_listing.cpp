#include "shape_listing.hpp"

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

template <typename Write>
void WriteGroups(Write&& write, const OpenGroups& groups) {
    groups.ForEach([&write](std::string_view name, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) {
            write("/");
            WriteListedName(write, name, true);
        }
    });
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

// Follows a source's structure and hands each shape to a function as it
// closes.
template <typename Closed>
class ShapeFollower final : public SceneEvents {
  public:
    explicit ShapeFollower(Closed closed) : closed_(std::move(closed)) {}
    bool GroupOpened(std::string_view) override { return false; }
    void ShapeOpened(ShapeFacts&, bool) override {}
    void ShapeNamed(ShapeFacts&) override {}
    void ShapeClosed(ShapeFacts& shape, const OpenGroups& groups) override {
        closed_(shape, groups);
    }

  private:
    Closed closed_;
};

template <typename Closed>
void FollowShapes(ByteSource& source, std::size_t name_limit, Closed closed) {
    ShapeFollower<Closed> follower(std::move(closed));
    SceneStructure scene(follower, name_limit);
    AseLineReader reader(source, AseLineReader::kDefaultBlockSize, scene.Condenser());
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

std::uint64_t ListShapes(ByteSource& source, std::string_view prefix, OutputBuffer& out) {
    std::uint64_t shapes = 0;
    FollowShapes(source, SIZE_MAX, [&](const ShapeFacts& shape, const OpenGroups& groups) {
        // Written in pieces: a name, or a million nested groups, may be
        // longer than a row is worth holding.
        const auto write = [&out](std::string_view piece) { out.Write(piece); };
        write(prefix);
        WriteListedName(write, shape.name, false);
        write("\t");
        WriteGroups(write, groups);
        WriteCounts(write, shape);
        write("\n");
        ++shapes;
    });
    return shapes;
}

void ForEachShapeRow(ByteSource& source, const std::function<void(ShapeRow)>& take) {
    FollowShapes(
        source, kShownNameBytes + 1, [&](const ShapeFacts& shape, const OpenGroups& groups) {
            ShapeRow row;
            row.ordinal = shape.ordinal;
            const bool cut = shape.name_size > kShownNameBytes;
            AppendListedName(row.name, std::string_view(shape.name).substr(0, kShownNameBytes),
                             false);
            if (cut) {
                row.name.append(kCutMark);
            }
            WriteGroups([&row](std::string_view piece) { row.groups.append(piece); }, groups);
            row.splines = shape.splines;
            row.vertices = shape.vertices;
            WriteClosedSplines([&row](std::string_view piece) { row.closed.append(piece); }, shape);
            take(std::move(row));
        });
}

}  // namespace ase2heat
