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
    return {{0, "Racing line", "", 1, 4, ""},
            {1, "InnerWall", "/Walls", 1, 4, "0"},
            {2, "Pit lane", "", 1, 3, ""},
            {3, "caf\xE9 wall", "/Track/Walls", 12, 100000, "0,2-4"}};
}

ShapeRows SceneRows() {
    return std::make_shared<const std::vector<ShapeRow>>(SceneRowList());
}

std::vector<std::string> VisibleNames(const ShapeChooser& chooser) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < chooser.VisibleCount(); ++i) {
        names.push_back(chooser.CellText(i, Column::kName));
    }
    return names;
}

using Names = std::vector<std::string>;

TEST(ShapeChooserTest, ListsEveryRowCheckedWithItsCells) {
    ShapeChooser chooser(SceneRows());
    EXPECT_EQ(chooser.VisibleCount(), 4u);
    EXPECT_EQ(chooser.CheckedCount(), 4u);
    EXPECT_EQ(chooser.ChosenPlaces(), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    const std::vector<std::string> last = {
        chooser.CellText(3, Column::kName), chooser.CellText(3, Column::kGroups),
        chooser.CellText(3, Column::kSplines), chooser.CellText(3, Column::kVertices),
        chooser.CellText(3, Column::kClosed)};
    EXPECT_EQ(last, (Names{"caf\xE9 wall", "/Track/Walls", "12", "100000", "0,2-4"}));
    EXPECT_STREQ(ShapeChooser::ColumnTitle(Column::kVertices), "Vertices");
}

// The filter as typed in a window's field: each character the byte of its
// Latin-1 code, ASCII case ignored, over names and groups.
TEST(ShapeChooserTest, TypedFilterNarrowsTheRows) {
    const struct {
        std::u16string typed;
        Names shown;
    } cases[] = {
        {u"", {"Racing line", "InnerWall", "Pit lane", "caf\xE9 wall"}},
        {u"wall", {"InnerWall", "caf\xE9 wall"}},
        {u"WALLS", {"InnerWall", "caf\xE9 wall"}},  // their groups
        {u"/track", {"caf\xE9 wall"}},
        {u"caf\u00E9", {"caf\xE9 wall"}},
        {u"CAF\u00C9", {}},  // only ASCII letters fold
        {u"caf\u20AC", {}},  // no byte shows as the euro sign
        {u"\u0165", {}},     // nor as U+0165, whose low byte is 'e'
        {u"pit lane", {"Pit lane"}},
        // A paste of a line with its line end, or of several lines: the
        // filter is its first line, as a Win32 field takes such a paste
        // and the Qt field keeps it whole.
        {u"Pit lane\r\n", {"Pit lane"}},
        {u"Pit lane\n", {"Pit lane"}},
        {u"Pit lane\rwall", {"Pit lane"}},
        {u"\r\nwall", {"Racing line", "InnerWall", "Pit lane", "caf\xE9 wall"}},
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
    const Names names = {"Apex", "zone", "@at", "`tick", "[box", "{brace", "\xC1", "\xDA", "\xE1"};
    std::vector<ShapeRow> rows;
    for (const std::string& name : names) {
        rows.push_back({rows.size(), name, "", 1, 1, ""});
    }
    ShapeChooser chooser(std::make_shared<const std::vector<ShapeRow>>(rows));
    const struct {
        std::string filter;
        Names shown;
    } cases[] = {
        {"apex", {"Apex"}}, {"APEX", {"Apex"}}, {"ZONE", {"zone"}}, {"Zone", {"zone"}},
        {"@", {"@at"}},     {"`", {"`tick"}},   {"[", {"[box"}},    {"{", {"{brace"}},
        {"\xC1", {"\xC1"}}, {"\xE1", {"\xE1"}}, {"\xDA", {"\xDA"}}, {"\xFA", {}},
    };
    for (const auto& c : cases) {
        chooser.SetFilter(c.filter);
        EXPECT_EQ(VisibleNames(chooser), c.shown) << c.filter;
    }
}

// Select all and Select none act on the rows shown; checks stay through
// any filter, and the places chosen follow the file's order.
TEST(ShapeChooserTest, ChecksStayThroughTheFilter) {
    ShapeChooser chooser(SceneRows());
    chooser.SetFilter("wall");
    chooser.SelectNone();
    EXPECT_EQ(chooser.CheckedCount(), 2u);
    chooser.SetFilter("");
    EXPECT_FALSE(chooser.IsChecked(1));
    EXPECT_TRUE(chooser.IsChecked(2));
    EXPECT_EQ(chooser.ChosenPlaces(), (std::vector<std::uint64_t>{0, 2}));
    chooser.Toggle(0);
    chooser.Toggle(3);
    EXPECT_EQ(chooser.ChosenPlaces(), (std::vector<std::uint64_t>{2, 3}));
    chooser.SetChecked(3, true);  // already: counted once
    EXPECT_EQ(chooser.CheckedCount(), 2u);
    chooser.SetTypedFilter(u"\u20AC");
    chooser.SelectAll();  // none shown: nothing changes
    EXPECT_EQ(chooser.CheckedCount(), 2u);
    chooser.SetFilter("");
    chooser.SelectAll();
    EXPECT_EQ(chooser.CheckedCount(), 4u);
}

TEST(ShapeChooserTest, TheLineUnderTheListCountsTheChecks) {
    ShapeChooser chooser(SceneRows());
    chooser.Toggle(1);
    EXPECT_EQ(chooser.CheckedLine(), "3 of 4 shapes chosen");
    chooser.SelectNone();
    EXPECT_EQ(chooser.CheckedLine(), "0 of 4 shapes chosen");
    ShapeChooser one(std::make_shared<const std::vector<ShapeRow>>(
        std::vector<ShapeRow>{{0, "Racing line", "", 1, 4, ""}}));
    EXPECT_EQ(one.CheckedLine(), "1 of 1 shape chosen");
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
