#include "scene_structure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "convert_ase.hpp"
#include "output_buffer.hpp"
#include "shape_listing.hpp"
#include "shape_selection.hpp"
#include "string_output.hpp"
#include "string_spill.hpp"

namespace ase2heat {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Read whole, a few bytes at a time, and with a buffer so small that every
// line is condensed as it is read: each way must give the same.
constexpr std::size_t kReadings[][2] = {
    {SIZE_MAX, AseLineReader::kDefaultReadSize}, {3, AseLineReader::kDefaultReadSize}, {5, 4}};

// Each with its stack in memory, and again with a stack that spills all
// but a few bytes: both must give the same.
std::string Listing(std::string_view ase, std::size_t chunk, std::size_t read_size) {
    std::string listings[2];
    for (const bool tiny : {false, true}) {
        const testing::TinyStack stack;
        MemorySource source(ase, chunk);
        testing::StringOutput out;
        ListShapes(source, "", out, tiny ? stack.room() : StackRoom{}, read_size);
        listings[tiny] = out.text;
    }
    EXPECT_EQ(listings[true], listings[false]) << "with a stack that spills";
    return listings[false];
}

Lines Chosen(std::string_view ase, ShapeChoice& choice, std::size_t chunk, std::size_t read_size) {
    Lines lines[2];
    ShapeChoice again = choice;
    for (const bool tiny : {false, true}) {
        const testing::TinyStack stack;
        MemorySource source(ase, chunk);
        ConvertChosenShapes(
            source, tiny ? again : choice,
            [&lines, tiny](std::string_view line) { lines[tiny].emplace_back(line); }, read_size,
            MakeLineSpillInMemory, tiny ? stack.room() : StackRoom{});
    }
    EXPECT_EQ(lines[true], lines[false]) << "with a stack that spills";
    return lines[false];
}

ShapeChoice ChoiceOf(const Lines& names) {
    std::vector<ShapeChoice::Wanted> wanted;
    for (const std::string& name : names) {
        wanted.push_back({name, FormsOfName(name)});
    }
    return ShapeChoice::ByNames(wanted);
}

std::string Vertex(int n) {
    return "*SHAPE_VERTEX_KNOT\t0\t" + std::to_string(n) + "\t" + std::to_string(n) + "\t0\n";
}
std::string Vert(int n) {
    return "vert(" + std::to_string(n) + "," + std::to_string(n) + ",0)";
}

const std::string kScene =
    "*SHAPEOBJECT {\n\t*NODE_NAME \"Racing line\"\n\t*NODE_TM {\n\t\t*NODE_NAME \"Other\"\n\t}\n"
    "\t*SHAPE_LINE 0 {\n" +
    Vertex(1) + Vertex(2) +
    "\t}\n}\n*GROUP \"Walls\" {\n\t*SHAPEOBJECT {\n\t\t*NODE_NAME \"Inner\"\n" +
    "\t\t*SHAPE_LINE 0 {\n\t\t\t*SHAPE_CLOSED\n" + Vertex(3) + "\t\t}\n\t\t*SHAPE_LINE 1 {\n" +
    Vertex(4) + "\t\t}\n\t}\n}\n";

TEST(SceneStructureTest, ListsEachShapeByTheRules) {
    const struct {
        std::string ase;
        std::string listing;
    } cases[] = {
        // Name, groups, splines, vertex lines, closed splines.
        {kScene, "Racing line\t\t1\t2\t\nInner\t/Walls\t2\t2\t0\n"},
        {"", ""},
        {"*SHAPEOBJECT {\n", "\t\t0\t0\t\n"},
        // Keywords in any ASCII case, separators of every kind, CR LF.
        {"\xA0*shapeobject\t{\r\n *Node_Name \"a\"\r\n*shape_line 0 {\r\n*Shape_Closed\r\n" +
             Vertex(1) + "}\r\n}\r\n",
         "a\t\t1\t1\t0\n"},
        // Groups in groups, outermost first; a slash and a tab in a group's name.
        {"*GROUP \"A\" {\n*GROUP \"B/C\td\" {\n*SHAPEOBJECT {\n}\n}\n}\n",
         "\t/A/B\\/C\\td\t0\t0\t\n"},
        // A shape inside a shape is listed first, as it ends first; vertex
        // lines go to the innermost.
        {"*SHAPEOBJECT {\n*NODE_NAME \"out\"\n" + Vertex(1) +
             "*SHAPEOBJECT {\n*NODE_NAME \"in\"\n" + Vertex(2) + Vertex(3) + "}\n" + Vertex(4) +
             "}\n",
         "in\t\t0\t2\t\nout\t\t0\t2\t\n"},
        // A name is what stands between the first and the last quote.
        {"*SHAPEOBJECT {\n*NODE_NAME \"a \"b\" c\" d\n}\n", "a \"b\" c\t\t0\t0\t\n"},
        {"*SHAPEOBJECT {\n*NODE_NAME \"half\n*NODE_NAME \"late\"\n}\n", "\t\t0\t0\t\n"},
        {"*SHAPEOBJECT {\n*NODE_NAME \"\"\n}\n*SHAPEOBJECT {\n}\n", "\t\t0\t0\t\n\t\t0\t0\t\n"},
        // Bytes that would break a row are written as escapes; others, not
        // UTF-8 or NUL, as they are. A stray CR is no byte of a line.
        {"*SHAPEOBJECT {\n*NODE_NAME \"t\ta\\b\r\xE9\0z\"\n}\n"s, "t\\ta\\\\b\xE9\\0z\t\t0\t0\t\n"},
        // Unbalanced braces: an extra } closes nothing, what is open at the
        // end closes there, and *SHAPEOBJECT without { opens nothing.
        {"}\n}\n*SHAPEOBJECT\n" + Vertex(1) + "*SHAPEOBJECT {\n*NODE_NAME \"x\"\n{\n{\n" +
             Vertex(2),
         "x\t\t0\t1\t\n"},
        // Groups of one name with other blocks between them, and groups of
        // two names in turn, closed at the end: each shape lists the groups
        // open around it.
        {"*SHAPEOBJECT {\n*GROUP \"a\" {\nx {\n*GROUP \"a\" {\n*GROUP \"b\" {\n"
         "*GROUP \"a\" {\n*SHAPEOBJECT {\n}\n}\n*SHAPEOBJECT {\n",
         "\t/a/a/b/a\t0\t0\t\n\t/a/a/b\t0\t0\t\n\t\t0\t0\t\n"},
        // A shape named late, inside groups inside it, and inside the
        // shapes inside it: the groups close before it, their names stay
        // until it does; the shape around it keeps its own name, groups and
        // closed splines across the shapes inside it.
        {"*GROUP \"g\" {\n*SHAPEOBJECT {\n*NODE_NAME \"out\"\n*SHAPE_LINE 0 {\n*SHAPE_CLOSED\n}\n"
         "*SHAPEOBJECT {\n*GROUP \"h\" {\n*SHAPEOBJECT {\n}\n*NODE_NAME \"mid\"\n}\n"
         "*GROUP \"k\" {\n*SHAPEOBJECT {\n*NODE_NAME \"in\"\n}\n}\n*SHAPE_LINE 0 {\n"
         "*SHAPE_CLOSED\n}\n}\n*SHAPE_LINE 0 {\n}\n*SHAPE_LINE 0 {\n*SHAPE_CLOSED\n}\n}\n}\n",
         "\t/g/h\t0\t0\t\nin\t/g/k\t0\t0\t\nmid\t/g\t1\t0\t0\nout\t/g\t3\t0\t0,2\n"},
        // "} {" closes the shape, then opens a block of its own.
        {"*SHAPEOBJECT {\n} {\n" + Vertex(1) + "}\n", "\t\t0\t0\t\n"},
        // A closed flag counts only in a spline's block; closed splines as
        // numbers and ranges.
        {"*SHAPEOBJECT {\n*SHAPE_CLOSED\n" +
             [] {
                 std::string splines;
                 for (const bool closed : {true, false, true, true, true, false, true}) {
                     splines += "*SHAPE_LINE 0 {\n"s + (closed ? "*SHAPE_CLOSED\n" : "") + "}\n";
                 }
                 return splines;
             }() +
             "}\n",
         "\t\t7\t0\t0,2-4,6\n"},
        // A Ctrl-Z ends the text: the shape it stands in ends there.
        {"*SHAPEOBJECT {\n*NODE_NAME \"z\"\n" + Vertex(1) + "\x1A" + Vertex(2) + "}\n",
         "z\t\t0\t1\t\n"},
        // A line whose last word is "{" opens a block whatever its first.
        {"*SHAPEOBJECT {\n" + Vertex(1).substr(0, Vertex(1).size() - 1) + " {\n}\n" + Vertex(2) +
             "}\n",
         "\t\t0\t2\t\n"},
    };
    for (const auto& c : cases) {
        for (const auto& [chunk, read_size] : kReadings) {
            EXPECT_EQ(Listing(c.ase, chunk, read_size), c.listing)
                << "reading " << chunk << " at a time, read size " << read_size << ": " << c.ase;
        }
    }
}

// The closed splines of a shape stay its own across the shapes opened
// inside it, few of them (kept with the shape's record) or many.
TEST(SceneStructureTest, TheShapesAroundKeepTheirClosedSplines) {
    for (const int splines : {1, 63, 64, 65, 1024, 1025, 1100}) {
        std::string ase = "*SHAPEOBJECT {\n";
        std::string closed;
        const auto spline = [&](int i) {
            const bool is_closed = i % 2 == 0;  // no two in a row: no ranges
            ase += "*SHAPE_LINE 0 {\n"s + (is_closed ? "*SHAPE_CLOSED\n" : "") + "}\n";
            if (is_closed) {
                closed.append(closed.empty() ? "" : ",").append(std::to_string(i));
            }
        };
        for (int i = 0; i < splines; ++i) {
            spline(i);
        }
        // Shapes inside, one inside another, then beside each other.
        ase +=
            "*SHAPEOBJECT {\n*SHAPE_LINE 0 {\n*SHAPE_CLOSED\n}\n*SHAPEOBJECT {\n}\n}\n"
            "*SHAPEOBJECT {\n}\n";
        for (int i = splines; i < splines + 2; ++i) {
            spline(i);
        }
        ase += "}\n";
        std::string rows = "\t\t0\t0\t\n\t\t1\t0\t0\n\t\t0\t0\t\n\t\t";
        rows.append(std::to_string(splines + 2)).append("\t0\t").append(closed).append("\n");
        EXPECT_EQ(Listing(ase, SIZE_MAX, AseLineReader::kDefaultReadSize), rows) << splines;
    }
}

TEST(SceneStructureTest, ChoosesShapesByTheirNamesAndTheirGroups) {
    const struct {
        Lines names;
        Lines lines;
        Lines matching_nothing;
    } cases[] = {
        {{"Inner"}, {Vert(3), Vert(4)}, {}},
        {{"Walls"}, {Vert(3), Vert(4)}, {}},
        {{"Racing line", "Inner"}, {Vert(1), Vert(2), Vert(3), Vert(4)}, {}},
        // In file order, whatever the order of the names; each once.
        {{"Inner", "Racing line", "Walls"}, {Vert(1), Vert(2), Vert(3), Vert(4)}, {}},
        // Case as written; a NODE_NAME of a block inside is not the shape's.
        {{"inner", "Other"}, {}, {"inner", "Other"}},
        {{"Racing", "Walls", ""}, {Vert(3), Vert(4)}, {"Racing", ""}},
    };
    for (const auto& c : cases) {
        for (const auto& [chunk, read_size] : kReadings) {
            ShapeChoice choice = ChoiceOf(c.names);
            EXPECT_EQ(Chosen(kScene, choice, chunk, read_size), c.lines) << c.names.front();
            EXPECT_EQ(choice.NamesMatchingNothing(), c.matching_nothing);
            EXPECT_EQ(choice.NamesSeen(), (Lines{"Racing line", "Inner"}));
        }
    }
}

TEST(SceneStructureTest, ANameMatchesAsItIsListed) {
    const std::string ase = "*SHAPEOBJECT {\n*NODE_NAME \"a\tb\\c\"\n" + Vertex(1) +
                            "}\n*GROUP \"x/y\" {\n*SHAPEOBJECT {\n" + Vertex(2) + "}\n}\n";
    const struct {
        std::string name;
        Lines lines;
    } cases[] = {
        {"a\tb\\c", {Vert(1)}},     // as it is
        {"a\\tb\\\\c", {Vert(1)}},  // as --list-shapes writes it
        {"a\\tb\\c", {}},           // "\c" is no escape, and no name
        {"x/y", {Vert(2)}},        {"x\\/y", {Vert(2)}},
    };
    for (const auto& c : cases) {
        ShapeChoice choice = ChoiceOf({c.name});
        EXPECT_EQ(Chosen(ase, choice, SIZE_MAX, AseLineReader::kDefaultReadSize), c.lines)
            << c.name;
    }
    EXPECT_EQ(NameFromListed("\\t\\n\\r\\0\\\\\\/"), "\t\n\r\0\\/"s);
    EXPECT_EQ(NameFromListed("end\\"), std::nullopt);
}

// Each byte a listing escapes is written as its own sequence, and a name of
// any bytes reads back from its listing as itself.
TEST(SceneStructureTest, AListedNameWritesEachEscapeAsItsOwn) {
    const struct {
        std::string name;
        bool in_groups;
        std::string listed;
    } cases[] = {
        {"a\\b", false, "a\\\\b"}, {"a\tb", false, "a\\tb"},      {"a\nb", false, "a\\nb"},
        {"a\rb", false, "a\\rb"},  {"a\0b"s, false, "a\\0b"},     {"a/b", false, "a/b"},
        {"a/b", true, "a\\/b"},    {"\r\n\r", true, "\\r\\n\\r"},
    };
    for (const auto& c : cases) {
        std::string listed;
        AppendListedName(listed, c.name, c.in_groups);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(NameFromListed(listed), c.name) << c.listed;
    }
    std::string every_byte;
    for (int b = 0; b < 256; ++b) {
        every_byte += static_cast<char>(b);
    }
    for (const bool in_groups : {false, true}) {
        std::string listed;
        AppendListedName(listed, every_byte, in_groups);
        EXPECT_EQ(NameFromListed(listed), every_byte);
    }
}

// Each name a listing writes, given back, chooses its own shape and no
// other, among shapes whose names differ only in how backslashes and the
// bytes a listing escapes stand in them.
TEST(SceneStructureTest, EachListedNameChoosesOnlyItsShape) {
    const Lines names = {"a\tb",  "a\\tb", "a\\\\tb", "a\\\\\\tb", "a\\b",   "a/b",    "a\\/b",
                         "n\0l"s, "n\\0l", "",        "\\",        "e\x1bx", "e\\x1bx"};
    std::string ase;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ase += "*SHAPEOBJECT {\n*NODE_NAME \"" + names[i] + "\"\n" + Vertex(static_cast<int>(i)) +
               "}\n";
    }
    const std::string listing = Listing(ase, SIZE_MAX, AseLineReader::kDefaultReadSize);
    std::size_t row = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t end = listing.find('\n', row);
        ASSERT_NE(end, std::string::npos);
        const std::string listed = listing.substr(row, listing.find('\t', row) - row);
        row = end + 1;
        ShapeChoice choice = ChoiceOf({listed});
        EXPECT_EQ(Chosen(ase, choice, SIZE_MAX, AseLineReader::kDefaultReadSize),
                  Lines{Vert(static_cast<int>(i))})
            << "listed as " << listed;
    }
}

// A shape's vertex lines are its own wherever they stand: those before its
// name line are chosen by its name too, and those of a shape with no name
// line by the empty name; each in file order with the lines around them.
TEST(SceneStructureTest, ANameChoosesTheLinesBeforeIt) {
    const std::string late = "*GROUP \"g\" {\n*SHAPEOBJECT {\n" + Vertex(1) + "*NODE_NAME \"s\"\n" +
                             Vertex(2) + "}\n}\n";
    const std::string nameless = "*SHAPEOBJECT {\n" + Vertex(1) +
                                 "}\n*SHAPEOBJECT {\n*NODE_NAME \"n\"\n" + Vertex(2) + "}\n";
    // Shapes in shapes, each named after some of its lines.
    const std::string nested = "*SHAPEOBJECT {\n" + Vertex(1) + "*SHAPEOBJECT {\n" + Vertex(2) +
                               "*NODE_NAME \"in\"\n" + Vertex(3) + "}\n" + Vertex(4) +
                               "*NODE_NAME \"out\"\n" + Vertex(5) + "*SHAPEOBJECT {\n" + Vertex(6) +
                               "}\n" + Vertex(7) + "}\n";
    const struct {
        const std::string& ase;
        Lines names;
        Lines lines;
        Lines matching_nothing;
    } cases[] = {
        {late, {"s"}, {Vert(1), Vert(2)}, {}},
        {late, {"g"}, {Vert(1), Vert(2)}, {}},
        {late, {"x"}, {}, {"x"}},
        {nameless, {""}, {Vert(1)}, {}},
        {nameless, {"n"}, {Vert(2)}, {}},
        {nested, {"in"}, {Vert(2), Vert(3)}, {}},
        {nested, {"out"}, {Vert(1), Vert(4), Vert(5), Vert(7)}, {}},
        {nested, {"out", "in"}, {Vert(1), Vert(2), Vert(3), Vert(4), Vert(5), Vert(7)}, {}},
        {nested, {"", "in"}, {Vert(2), Vert(3), Vert(6)}, {}},
        {nested, {""}, {Vert(6)}, {}},
    };
    for (const auto& c : cases) {
        for (const auto& [chunk, read_size] : kReadings) {
            ShapeChoice choice = ChoiceOf(c.names);
            EXPECT_EQ(Chosen(c.ase, choice, chunk, read_size), c.lines) << c.ase << c.names.front();
            EXPECT_EQ(choice.NamesMatchingNothing(), c.matching_nothing);
        }
    }
}

TEST(SceneStructureTest, TheNamesSeenAreFewAndShort) {
    std::string ase;
    for (int i = 0; i < 12; ++i) {
        const std::size_t size = i == 0 ? 1100 : i == 1 ? 1024 : 1;
        ase += "*SHAPEOBJECT {\n*NODE_NAME \"" + std::string(size, 'a' + i) + "\"\n}\n";
    }
    ShapeChoice choice = ChoiceOf({"none"});
    Chosen(ase, choice, SIZE_MAX, AseLineReader::kDefaultReadSize);
    ASSERT_EQ(choice.NamesSeen().size(), ShapeChoice::kNamesKept);
    EXPECT_EQ(choice.NamesSeen()[0], std::string(1024, 'a') + "...");
    EXPECT_EQ(choice.NamesSeen()[1], std::string(1024, 'b'));  // whole, to paste back
    EXPECT_EQ(choice.NamesSeen()[9], "j");
}

TEST(SceneStructureTest, ChoosesShapesByTheirPlaces) {
    ShapeChoice choice = ShapeChoice::ByPlaces({1});
    EXPECT_EQ(Chosen(kScene, choice, SIZE_MAX, AseLineReader::kDefaultReadSize),
              (Lines{Vert(3), Vert(4)}));
}

// Lines longer than the reader's buffer are condensed as they are read:
// their names, first and last words come through whole all the same.
TEST(SceneStructureTest, LongLinesKeepTheirStructure) {
    const std::string name(3 << 20, 'n');
    const std::string gap(3 << 20, ' ');
    const std::string ase = "*SHAPEOBJECT" + gap + "{\n*NODE_NAME \"" + name + "\"" + gap + "x\n" +
                            Vertex(1) + "*SHAPE_VERTEX_KNOT 0 2 2 0" + gap + "{\n" + Vertex(3) +
                            "}\n}\n";
    EXPECT_EQ(Listing(ase, SIZE_MAX, AseLineReader::kDefaultReadSize), name + "\t\t0\t3\t\n");
    ShapeChoice choice = ChoiceOf({name});
    EXPECT_EQ(Chosen(ase, choice, 4096, AseLineReader::kDefaultReadSize),
              (Lines{Vert(1), Vert(2), Vert(3)}));
    ShapeChoice shorter = ChoiceOf({name.substr(1)});
    EXPECT_TRUE(Chosen(ase, shorter, SIZE_MAX, AseLineReader::kDefaultReadSize).empty());
}

TEST(SceneStructureTest, AWindowsRowsCutLongNames) {
    const std::string ase = "*SHAPEOBJECT {\n*NODE_NAME \"" + std::string(2000, 'w') +
                            "\t\"\n*SHAPE_LINE 0 {\n*SHAPE_CLOSED\n" + Vertex(1) + "}\n}\n";
    MemorySource source(ase);
    std::vector<ShapeRow> rows;
    ForEachShapeRow(source, [&rows](ShapeRow row) { rows.push_back(std::move(row)); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, std::string(kShownNameBytes, 'w') + "...");
    EXPECT_EQ(rows[0].groups, "");
    EXPECT_EQ(rows[0].splines, 1u);
    EXPECT_EQ(rows[0].vertices, 1u);
    EXPECT_EQ(rows[0].closed, 1u);
}

// A window's row counts the closed splines, which is all it shows of them:
// the listing's list of a shape of alternately closed splines grows 3.4
// bytes a spline (338,890 bytes for these 200,000), and a file of such
// shapes and no vertex line would hold that list in the window.
TEST(SceneStructureTest, AWindowsRowCountsTheClosedSplines) {
    std::string ase = "*SHAPEOBJECT {\n*NODE_NAME \"outer\"\n";
    for (int i = 0; i < 100000; ++i) {
        ase += "*SHAPE_LINE 0 {\n*SHAPE_CLOSED\n}\n*SHAPE_LINE 1 {\n}\n";
    }
    ase += "*SHAPEOBJECT {\n*NODE_NAME \"inner\"\n*SHAPE_LINE 0 {\n}\n}\n}\n";
    MemorySource source(ase);
    std::vector<ShapeRow> rows;
    ForEachShapeRow(source, [&rows](ShapeRow row) { rows.push_back(std::move(row)); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "inner");
    EXPECT_EQ(rows[0].closed, 0u);
    EXPECT_EQ(rows[1].splines, 200000u);
    EXPECT_EQ(rows[1].closed, 100000u);
}

// A window's rows cut the groups field as they cut a name: a shape deep in
// groups, or in a group of a long name, must not cost a row that field's
// whole length (a file of shapes nested a hundred thousand deep would hold
// every row's hundred thousand groups at once).
TEST(SceneStructureTest, AWindowsRowsCutLongGroups) {
    const auto nested = [](int depth, const std::string& names) {
        std::string ase;
        for (int i = 0; i < depth; ++i) {
            ase +=
                "*GROUP \"" + names.substr(i % 2 * names.size() / 2, names.size() / 2) + "\" {\n";
        }
        return ase + "*SHAPEOBJECT {\n*NODE_NAME \"s\"\n" + Vertex(1) + "}\n" +
               "*SHAPEOBJECT {\n*NODE_NAME \"t\"\n}\n";
    };
    std::string alternating;
    for (int i = 0; i < 512; ++i) {
        alternating += i % 2 == 0 ? "/a" : "/b";
    }
    const struct {
        std::string ase;
        std::string groups;
    } cases[] = {
        {nested(100000, "GG"),
         [] {
             std::string g;
             for (int i = 0; i < 512; ++i) {
                 g += "/G";
             }
             return g + "...";
         }()},
        {nested(100000, "ab"), alternating + "..."},
        {nested(1, std::string(4000, 'g')), "/" + std::string(kShownNameBytes - 1, 'g') + "..."},
        {nested(3, "//"), "/\\//\\//\\/"},
    };
    for (const auto& c : cases) {
        MemorySource source(c.ase);
        std::vector<ShapeRow> rows;
        ForEachShapeRow(source, [&rows](ShapeRow row) { rows.push_back(std::move(row)); });
        ASSERT_EQ(rows.size(), 2u);
        for (const ShapeRow& row : rows) {
            EXPECT_TRUE(row.groups == c.groups)
                << row.groups.size() << " bytes: " << row.groups.substr(0, 40);
        }
        EXPECT_EQ(rows[0].vertices, 1u);
    }
}

// A name or groups field of exactly kShownNameBytes is shown whole; one
// byte more is cut there, with "..." after it.
TEST(SceneStructureTest, AWindowsRowsCutJustPastTheShownBytes) {
    const struct {
        std::size_t size;
        bool cut;
    } cases[] = {
        {kShownNameBytes - 1, false}, {kShownNameBytes, false}, {kShownNameBytes + 1, true}};
    for (const auto& c : cases) {
        // The groups field is "/" and the group's name.
        const std::string ase = "*GROUP \"" + std::string(c.size - 1, 'g') +
                                "\" {\n*SHAPEOBJECT {\n*NODE_NAME \"" + std::string(c.size, 'n') +
                                "\"\n}\n}\n";
        MemorySource source(ase);
        std::vector<ShapeRow> rows;
        ForEachShapeRow(source, [&rows](ShapeRow row) { rows.push_back(std::move(row)); });
        ASSERT_EQ(rows.size(), 1u);
        const std::string mark = c.cut ? "..." : "";
        const std::size_t shown = std::min(c.size, kShownNameBytes);
        EXPECT_EQ(rows[0].name, std::string(shown, 'n') + mark) << c.size << " bytes";
        EXPECT_EQ(rows[0].groups, "/" + std::string(shown - 1, 'g') + mark) << c.size << " bytes";
    }
}

// A name is cut by one rule wherever it is shown: its bytes are cut, then
// listed, so an escape at the last byte kept stands whole before the mark.
TEST(SceneStructureTest, ANameIsCutAlikeInARowAndAmongTheNamesSeen) {
    const std::string name = std::string(kShownNameBytes - 1, 'n') + "\t\tn";
    const std::string shown = std::string(kShownNameBytes - 1, 'n') + "\\t" + "...";
    EXPECT_EQ(CutName(name, name.size()), shown);
    EXPECT_EQ(CutName(name.substr(0, kShownNameBytes), name.size()), shown);
    EXPECT_EQ(CutName(name.substr(0, kShownNameBytes), kShownNameBytes),
              std::string(kShownNameBytes - 1, 'n') + "\\t");
    const std::string ase = "*SHAPEOBJECT {\n*NODE_NAME \"" + name + "\"\n}\n";
    MemorySource rows_source(ase);
    std::vector<ShapeRow> rows;
    ForEachShapeRow(rows_source, [&rows](ShapeRow row) { rows.push_back(std::move(row)); });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, shown);
    ShapeChoice choice = ShapeChoice::ByNames({{"other", {"other"}}});
    Chosen(ase, choice, SIZE_MAX, AseLineReader::kDefaultReadSize);
    EXPECT_EQ(choice.NamesSeen(), Lines{shown});
}

// Where every vertex line lies in a shape of a name of its own, the lines
// chosen shape by shape, in file order, make the whole conversion.
TEST(SceneStructureTest, TheShapesOneByOneMakeTheWholeConversion) {
    std::mt19937 random(7);
    const auto below = [&random](unsigned n) { return static_cast<int>(random() % n); };
    for (int round = 0; round < 200; ++round) {
        std::string ase = "*3DSMAX_ASCIIEXPORT 200\n";
        Lines names;
        int depth = 0;
        for (int step = below(40); step > 0; --step) {
            switch (below(6)) {
                case 0:
                    ase += "*GROUP \"g" + std::to_string(step) + "\" {\n";
                    ++depth;
                    break;
                case 1:
                    if (depth > 0) {
                        ase += "}\n";
                        --depth;
                    }
                    break;
                default: {
                    // One shape may have no name line, and so the empty
                    // name; a shape's name line may come after some of its
                    // vertex lines.
                    const bool nameless =
                        below(8) == 0 && std::find(names.begin(), names.end(), "") == names.end();
                    names.push_back(nameless ? "" : "s" + std::to_string(step));
                    const std::string name_line = "\t*NODE_NAME \"" + names.back() + "\"\n";
                    ase += "*SHAPEOBJECT {\n";
                    if (!nameless && below(2) == 0) {
                        ase += name_line;
                    }
                    for (int spline = below(3); spline > 0; --spline) {
                        ase += "\t*SHAPE_LINE 0 {\n";
                        for (int v = below(5); v > 0; --v) {
                            ase.append(below(2) ? "\t\t*SHAPE_VERTEX_INTERP "
                                                : "\t\t*SHAPE_VERTEX_KNOT ");
                            ase.append(std::to_string(v)).append(" ");
                            ase.append(std::to_string(below(1000))).append(".5 -");
                            ase.append(std::to_string(below(1000))).append(" 0\r\n");
                        }
                        ase += "\t}\n";
                    }
                    if (!nameless && ase.find(name_line) == std::string::npos) {
                        ase += name_line + "\t*SHAPE_VERTEX_KNOT 0 1 2 0\n";
                    }
                    ase += "}\n";
                }
            }
        }
        Lines whole;
        MemorySource source(ase);
        ConvertAseSource(source, [&whole](std::string_view line) { whole.emplace_back(line); });
        Lines joined;
        for (const std::string& name : names) {
            ShapeChoice choice = ChoiceOf({name});
            for (const std::string& line :
                 Chosen(ase, choice, 1 + below(64), AseLineReader::kDefaultReadSize)) {
                joined.push_back(line);
            }
        }
        ASSERT_EQ(joined, whole) << ase;
    }
}

}  // namespace
}  // namespace ase2heat
