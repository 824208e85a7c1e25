// The Shapes... chooser as both windows drive it: its rows, filter and
// checks, and the file whose shapes it lists.
#include "shape_chooser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ase2heat::ui {
namespace {

using Column = ShapeChooser::Column;

std::vector<ShapeRow> SceneRowList() {
    return {{0, "Racing line", "", 1, 4, 0},
            {1, "InnerWall", "/Walls", 1, 4, 1},
            {2, "Pit lane", "", 1, 3, 0},
            {3, "caf\xE9 wall", "/Track/Walls", 12, 100000, 4}};
}

ShapeRows SceneRows() {
    return std::make_shared<const std::vector<ShapeRow>>(SceneRowList());
}

std::vector<std::u16string> VisibleNames(const ShapeChooser& chooser) {
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < chooser.VisibleCount(); ++i) {
        names.push_back(chooser.CellText(i, Column::kName));
    }
    return names;
}

using Names = std::vector<std::u16string>;

TEST(ShapeChooserTest, ListsEveryRowCheckedWithItsCells) {
    ShapeChooser chooser(SceneRows());
    EXPECT_EQ(chooser.VisibleCount(), 4u);
    EXPECT_EQ(chooser.ChosenCount(), 4u);
    EXPECT_EQ(chooser.ChosenPlaces(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    const Names last = {chooser.CellText(3, Column::kName), chooser.CellText(3, Column::kGroups),
                        chooser.CellText(3, Column::kSplines),
                        chooser.CellText(3, Column::kVertices),
                        chooser.CellText(3, Column::kClosed)};
    EXPECT_EQ(last, (Names{u"caf\u00E9 wall", u"/Track/Walls", u"12", u"100000", u"4 of 12"}));
    EXPECT_STREQ(ShapeChooser::ColumnTitle(Column::kVertices), "Vertices");
}

// The filter as typed in a window's field matches the names and groups as
// they are shown (here a byte a character, the name not being UTF-8),
// ASCII case ignored.
TEST(ShapeChooserTest, TypedFilterNarrowsTheRows) {
    const struct {
        std::u16string typed;
        Names shown;
    } cases[] = {
        {u"", {u"Racing line", u"InnerWall", u"Pit lane", u"caf\u00E9 wall"}},
        {u"wall", {u"InnerWall", u"caf\u00E9 wall"}},
        {u"WALLS", {u"InnerWall", u"caf\u00E9 wall"}},  // their groups
        {u"/track", {u"caf\u00E9 wall"}},
        {u"caf\u00E9", {u"caf\u00E9 wall"}},
        {u"CAF\u00C9", {}},  // only ASCII letters fold
        {u"caf\u20AC", {}},  // no byte shows as the euro sign
        {u"\u0165", {}},     // nor as U+0165, whose low byte is 'e'
        {u"pit lane", {u"Pit lane"}},
        // A paste of a line with its line end, or of several lines: the
        // filter is its first line, as a Win32 field takes such a paste
        // and the Qt field keeps it whole.
        {u"Pit lane\r\n", {u"Pit lane"}},
        {u"Pit lane\n", {u"Pit lane"}},
        {u"Pit lane\rwall", {u"Pit lane"}},
        {u"\r\nwall", {u"Racing line", u"InnerWall", u"Pit lane", u"caf\u00E9 wall"}},
    };
    ShapeChooser chooser(SceneRows());
    for (const auto& c : cases) {
        chooser.SetTypedFilter(c.typed);
        EXPECT_EQ(VisibleNames(chooser), c.shown) << std::string(c.typed.begin(), c.typed.end());
    }
}

// The filter folds the 26 ASCII letters, A and Z among them, and no other
// byte: not the bytes beside them ('@' and '[', '`' and '{'), nor those
// that differ from a letter in the same bit (0xC1, 0xDA).
TEST(ShapeChooserTest, TheFilterFoldsTheAsciiLettersAlone) {
    // Not UTF-8, each of these names shows a byte a character.
    const std::vector<std::string> names = {"Apex",   "zone", "@at",  "`tick", "[box",
                                            "{brace", "\xC1", "\xDA", "\xE1"};
    std::vector<ShapeRow> rows;
    for (const std::string& name : names) {
        rows.push_back({rows.size(), name, "", 1, 1, 0});
    }
    ShapeChooser chooser(std::make_shared<const std::vector<ShapeRow>>(rows));
    const struct {
        std::u16string filter;
        Names shown;
    } cases[] = {
        {u"apex", {u"Apex"}},     {u"APEX", {u"Apex"}},     {u"ZONE", {u"zone"}},
        {u"Zone", {u"zone"}},     {u"@", {u"@at"}},         {u"`", {u"`tick"}},
        {u"[", {u"[box"}},        {u"{", {u"{brace"}},      {u"\u00C1", {u"\u00C1"}},
        {u"\u00E1", {u"\u00E1"}}, {u"\u00DA", {u"\u00DA"}}, {u"\u00FA", {}},
    };
    for (const auto& c : cases) {
        chooser.SetTypedFilter(c.filter);
        EXPECT_EQ(VisibleNames(chooser), c.shown) << std::string(c.filter.begin(), c.filter.end());
    }
}

// Select all and Select none act on the rows shown; checks stay through
// any filter, and the places chosen follow the file's order.
TEST(ShapeChooserTest, ChecksStayThroughTheFilter) {
    ShapeChooser chooser(SceneRows());
    chooser.SetTypedFilter(u"wall");
    chooser.SelectNone();
    EXPECT_EQ(chooser.ChosenCount(), 0u);
    EXPECT_EQ(chooser.ChosenPlaces(), (std::vector<std::uint64_t>{}));
    chooser.SetTypedFilter(u"");
    EXPECT_FALSE(chooser.IsChecked(1));
    EXPECT_TRUE(chooser.IsChecked(2));
    EXPECT_EQ(chooser.ChosenPlaces(), (std::vector<std::uint64_t>{0, 2}));
    chooser.Toggle(0);
    chooser.Toggle(3);
    EXPECT_EQ(chooser.ChosenPlaces(), (std::vector<std::uint64_t>{2, 3}));
    chooser.SetChecked(3, true);  // already: counted once
    EXPECT_EQ(chooser.ChosenCount(), 2u);
    chooser.SetTypedFilter(u"\u20AC");
    chooser.SelectAll();  // none shown: nothing changes
    EXPECT_EQ(chooser.ChosenCount(), 0u);
    chooser.SetTypedFilter(u"");
    EXPECT_EQ(chooser.ChosenCount(), 2u);
    chooser.SelectAll();
    EXPECT_EQ(chooser.ChosenCount(), 4u);
}

// OK takes the checked rows shown, and none the filter hides, checked or
// not; the line under the list says what it takes.
TEST(ShapeChooserTest, OkTakesTheCheckedRowsShown) {
    const struct {
        std::u16string filter;
        std::vector<std::size_t> unchecked;  // shown rows unchecked after the filter
        std::vector<std::uint64_t> places;
        std::string line;
    } cases[] = {
        {u"", {}, {0, 1, 2, 3}, "4 of 4 shapes chosen"},
        {u"", {1}, {0, 2, 3}, "3 of 4 shapes chosen"},
        {u"", {0, 1, 2, 3}, {}, "0 of 4 shapes chosen"},
        {u"pit", {}, {2}, "1 of 1 shape chosen, 3 hidden by the filter"},
        {u"pit", {0}, {}, "0 of 1 shape chosen, 3 hidden by the filter"},
        {u"wall", {0}, {3}, "1 of 2 shapes chosen, 2 hidden by the filter"},
        {u"nothing", {}, {}, "0 of 0 shapes chosen, 4 hidden by the filter"},
    };
    for (const auto& c : cases) {
        ShapeChooser chooser(SceneRows());
        chooser.SetTypedFilter(c.filter);
        for (const std::size_t row : c.unchecked) {
            chooser.Toggle(row);
        }
        EXPECT_EQ(chooser.ChosenPlaces(), c.places) << c.line;
        EXPECT_EQ(chooser.ChosenLine(), c.line);
        EXPECT_EQ(chooser.ChosenCount(), c.places.size());
    }
    ShapeChooser one(std::make_shared<const std::vector<ShapeRow>>(
        std::vector<ShapeRow>{{0, "Racing line", "", 1, 4, 0}}));
    EXPECT_EQ(one.ChosenLine(), "1 of 1 shape chosen");
}

// The choice last made for a file checks the rows by their names as the
// chooser opens, every row shown (the filter is not kept); a filter then
// typed hides checked rows, and OK takes only those it shows.
TEST(ShapeChooserTest, ALastChoiceChecksByNamesAndTheFilterStillDecides) {
    std::vector<ShapeRow> rows = SceneRowList();
    rows.push_back({4, "Pit lane", "/Pits", 1, 2, 0});  // a name borne twice
    const auto shared = std::make_shared<const std::vector<ShapeRow>>(rows);
    const struct {
        std::vector<std::string> names;
        std::u16string filter;
        std::vector<std::uint64_t> checked;  // as the chooser opens
        std::vector<std::uint64_t> places;   // what OK takes after the filter
        std::string line;
    } cases[] = {
        {{"InnerWall", "Pit lane"}, u"", {1, 2, 4}, {1, 2, 4}, "3 of 5 shapes chosen"},
        {{"InnerWall", "Pit lane"},
         u"wall",
         {1, 2, 4},
         {1},
         "1 of 2 shapes chosen, 3 hidden by the filter"},
        {{"Gone"}, u"", {}, {}, "0 of 5 shapes chosen"},
        {{"caf\xE9 wall"}, u"pit", {3}, {}, "0 of 2 shapes chosen, 3 hidden by the filter"},
        {{"caf\xE9 wall"}, u"caf\u00E9", {3}, {3}, "1 of 1 shape chosen, 4 hidden by the filter"},
        {{}, u"", {}, {}, "0 of 5 shapes chosen"},
    };
    for (const auto& c : cases) {
        ShapeChooser chooser(shared, &c.names);
        EXPECT_EQ(chooser.ChosenPlaces(), c.checked) << c.line;
        chooser.SetTypedFilter(c.filter);
        EXPECT_EQ(chooser.ChosenPlaces(), c.places) << c.line;
        EXPECT_EQ(chooser.ChosenLine(), c.line);
    }
}

// Closed says what a user means: every spline closed, none, or how many.
TEST(ShapeChooserTest, ClosedReadsPlainly) {
    const struct {
        std::uint64_t splines;
        std::uint64_t closed;
        std::u16string shown;
    } cases[] = {{1, 1, u"yes"},      {3, 3, u"yes"}, {2, 0, u"no"},    {2, 1, u"1 of 2"},
                 {12, 4, u"4 of 12"}, {0, 0, u""},    {5, 3, u"3 of 5"}};
    std::vector<ShapeRow> rows;
    for (const auto& c : cases) {
        rows.push_back({rows.size(), "shape", "", c.splines, 1, c.closed});
    }
    const ShapeChooser chooser(std::make_shared<const std::vector<ShapeRow>>(rows));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(chooser.CellText(i, Column::kClosed), cases[i].shown) << cases[i].closed;
    }
}

// A name reads as UTF-8 where its bytes are UTF-8, and otherwise in the
// other code page (here a byte a character); the listing's escapes and
// control bytes show as it writes them, and a character the cut at 1 KiB
// split is left out before the "...". The filter finds what is shown.
TEST(ShapeChooserTest, NamesShowAsPeopleReadThem) {
    const std::string cut_short = std::string(1023, 'a') + "\xC3...";
    const struct {
        std::string name;  // as the row holds it
        std::u16string shown;
    } cases[] = {
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"caf\xE9", u"caf\u00E9"},
        {"\xE2\x82\xAC\\t\x1B[1m", u"\u20AC\\t\x1B[1m"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC0\xAF", u"\u00C0\u00AF"},                      // an overlong "/"
        {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"},            // a surrogate
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},  // past U+10FFFF
        {"\xE2\x82", u"\u00E2\u0082"},                      // cut short with no cut
        {cut_short, std::u16string(1023, u'a') + u"..."},
        // A lead byte right before three dots reads as a cut.
        {"\xC3\xA9\xC3...", u"\u00E9..."},
        {"a\xC3.b...", u"a\u00C3.b..."},
        // What would reorder the row, or cut it after its first line, shows
        // as the bytes it is written in, as a terminal's listing writes a
        // control byte: a right-to-left override, an isolate, a line and a
        // paragraph separator. In Latin-1 they are bytes like any other.
        {"rlo\xE2\x80\xAEtxt.exe", u"rlo\\xe2\\x80\\xaetxt.exe"},
        {"\xE2\x81\xA7x\xE2\x81\xA9", u"\\xe2\\x81\\xa7x\\xe2\\x81\\xa9"},
        {"ls\xE2\x80\xA8sep\xE2\x80\xA9", u"ls\\xe2\\x80\\xa8sep\\xe2\\x80\\xa9"},
        {"\xE2\x80\xAE\xFF", u"\u00E2\u0080\u00AE\u00FF"},
    };
    std::vector<ShapeRow> rows;
    for (const auto& c : cases) {
        rows.push_back({rows.size(), c.name, c.name, 0, 0, 0});
    }
    ShapeChooser chooser(std::make_shared<const std::vector<ShapeRow>>(rows));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(chooser.CellText(i, Column::kName), cases[i].shown) << i;
        EXPECT_EQ(chooser.CellText(i, Column::kGroups), cases[i].shown) << i;
    }
    const struct {
        std::u16string typed;
        std::vector<std::uint64_t> shown;
    } filters[] = {
        {u"CAF\u00E9", {0, 1}},
        {u"\u20AC", {2}},
        {u"\x1B", {2}},
        {u"\U0001F600", {3}},
        // Only where it is shown, not in the UTF-8 bytes of an e acute.
        {u"\u00C3", {10}},
        {u"\u00C0", {4}},
        // A lone surrogate.
        {u"\xD800", {}},
        // The character left out of the cut.
        {u"a\u00C3...", {}},
        {u"EXE", {11}},
        {u"\\xe2\\x80\\xae", {11}},
        {u"\u202E", {}},
        {u"\\xA8SEP", {13}},
    };
    for (const auto& filter : filters) {
        chooser.SetTypedFilter(filter.typed);
        EXPECT_EQ(chooser.ChosenPlaces(), filter.shown);
    }
}

TEST(ConvertedFileTest, TakesOnlyTheLastFilesRows) {
    ConvertedFile converted;
    EXPECT_FALSE(converted.HasShapes());
    const std::uint64_t first = converted.Converted("a.ase");
    const std::uint64_t second = converted.Converted("b.ase");
    converted.RowsRead(first, SceneRowList());
    EXPECT_FALSE(converted.HasShapes()) << "rows of a file converted before";
    converted.RowsRead(second, SceneRowList());
    EXPECT_TRUE(converted.HasShapes());
    EXPECT_EQ(converted.path(), "b.ase");
    const std::uint64_t third = converted.Converted("c.ase");
    EXPECT_FALSE(converted.HasShapes());
    converted.Forget();
    converted.RowsRead(third, SceneRowList());
    EXPECT_FALSE(converted.HasShapes()) << "rows of a conversion that failed";
}

// Each opening of the chooser lists the rows the reading gave, not a copy:
// a copy of a million rows, made on the window's thread at each opening,
// kept the window waiting past its 100 ms and doubled their memory.
TEST(ConvertedFileTest, TheChooserListsTheRowsReadWithoutACopy) {
    ConvertedFile converted;
    converted.RowsRead(converted.Converted("scene.ase"), SceneRowList());
    const ShapeChooser chooser(converted.rows());
    EXPECT_EQ(&chooser.VisibleRow(3), &(*converted.rows())[3]);
}

}  // namespace
}  // namespace ase2heat::ui
