// How the preview draws the box's shapes while the chooser is open, as a
// table of chooser states and the look of each shape they give.
#include "chooser_picture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.hpp"
#include "shape.hpp"
#include "shape_chooser.hpp"
#include "shape_listing.hpp"
#include "shape_selection.hpp"
#include "shape_spans.hpp"

namespace ase2heat::ui {
namespace {

using shape::style::ShapeLook;
constexpr ShapeLook kChosen = ShapeLook::kChosen;
constexpr ShapeLook kFaint = ShapeLook::kFaint;
constexpr ShapeLook kCurrent = ShapeLook::kCurrent;
constexpr ShapeLook kCurrentFaint = ShapeLook::kCurrentFaint;

// Shape objects A, Empty (no vertex line), Outer holding Inner, and B: the
// box's shapes are numbered A 0, Outer 1, Inner 2, B 3, by their first
// lines; the rows list them as they close: A, Empty, Inner, Outer, B.
constexpr std::string_view kScene =
    "*SHAPEOBJECT {\n*NODE_NAME \"A\"\n*SHAPE_VERTEX_KNOT 0 1 1 0\n}\n"
    "*SHAPEOBJECT {\n*NODE_NAME \"Empty\"\n}\n"
    "*SHAPEOBJECT {\n*NODE_NAME \"Outer\"\n*SHAPE_VERTEX_KNOT 0 2 2 0\n"
    "*SHAPEOBJECT {\n*NODE_NAME \"Inner\"\n*SHAPE_VERTEX_KNOT 0 3 3 0\n}\n"
    "*SHAPE_VERTEX_KNOT 1 4 4 0\n}\n"
    "*SHAPEOBJECT {\n*NODE_NAME \"B\"\n*SHAPE_VERTEX_KNOT 0 5 5 0\n}\n";

ShapeRows Rows() {
    MemorySource source(kScene);
    auto rows = std::make_shared<std::vector<ShapeRow>>();
    ForEachShapeRow(source, [&rows](ShapeRow row) { rows->push_back(std::move(row)); });
    return rows;
}

// The box's shapes after converting the whole scene, or the shapes named.
shape::LineShapes BoxShapes(const std::vector<std::string>& chosen = {}) {
    MemorySource source(kScene);
    shape::LineShapesRecorder recorder;
    const auto ignore = [](std::string_view) {};
    std::uint64_t lines = 0;
    if (chosen.empty()) {
        lines = ConvertTellingShapes(source, ignore, recorder);
    } else {
        std::vector<ShapeChoice::Wanted> wanted;
        for (const std::string& name : chosen) {
            wanted.push_back({name, {name}});
        }
        ShapeChoice choice = ShapeChoice::ByNames(std::move(wanted));
        lines = ConvertChosenShapes(source, choice, ignore, AseLineReader::kDefaultReadSize,
                                    MakeLineSpillInMemory, {}, &recorder);
    }
    return recorder.Take(lines);
}

TEST(ChooserPictureTest, EachShapeLooksAsTheChooserHasIt) {
    const struct {
        const char* what;
        std::function<void(ShapeChooser&)> use;
        std::optional<std::size_t> current;
        std::vector<ShapeLook> looks;  // A, Outer, Inner, B
    } cases[] = {
        {"all checked", [](ShapeChooser&) {}, std::nullopt, {kChosen, kChosen, kChosen, kChosen}},
        {"the first row current", [](ShapeChooser&) {}, 0, {kCurrent, kChosen, kChosen, kChosen}},
        {"a shape without lines current",
         [](ShapeChooser&) {},
         1,
         {kChosen, kChosen, kChosen, kChosen}},
        {"the outer shape unchecked, the inner current",
         [](ShapeChooser& c) { c.Toggle(3); },
         2,
         {kChosen, kFaint, kCurrent, kChosen}},
        {"none checked",
         [](ShapeChooser& c) { c.SelectNone(); },
         4,
         {kFaint, kFaint, kFaint, kCurrentFaint}},
        {"the filter hides all but B",
         [](ShapeChooser& c) { c.SetTypedFilter(u"b"); },
         0,
         {kFaint, kFaint, kFaint, kCurrent}},
        {"a current row past those shown",
         [](ShapeChooser& c) { c.SetTypedFilter(u"b"); },
         1,
         {kFaint, kFaint, kFaint, kChosen}},
    };
    const shape::LineShapes shapes = BoxShapes();
    ASSERT_EQ(shapes.shape_count(), 4u);
    for (const auto& c : cases) {
        ShapeChooser chooser(Rows());
        c.use(chooser);
        const auto looks = ChooserLooks(chooser, c.current, shapes);
        ASSERT_NE(looks, nullptr) << c.what;
        EXPECT_EQ(*looks, c.looks) << c.what;
        // Drawn so: each shape's look read back by its number.
        const shape::LineShapes looked = shapes.WithLooks(looks);
        for (std::uint32_t number = 0; number < c.looks.size(); ++number) {
            EXPECT_EQ(looked.LookOf(number), c.looks[number]) << c.what << " " << number;
        }
    }
}

// After a choice the box holds only the shapes chosen: each is matched to
// its own row, by its place, whatever rows come before it.
TEST(ChooserPictureTest, ABoxOfChosenShapesMatchesTheirRows) {
    const shape::LineShapes shapes = BoxShapes({"Inner", "B"});
    ASSERT_EQ(shapes.shape_count(), 2u);
    ShapeChooser chooser(Rows());
    chooser.Toggle(4);                                    // B
    const auto looks = ChooserLooks(chooser, 2, shapes);  // Inner's row
    ASSERT_NE(looks, nullptr);
    EXPECT_EQ(*looks, (std::vector<ShapeLook>{kCurrent, kFaint}));
}

// A table that does not know its shapes' places gives nothing; looks kept
// through an edit, which keeps the numbers.
TEST(ChooserPictureTest, LooksNeedPlacesAndOutliveEdits) {
    const shape::LineShapes shapes = BoxShapes();
    const shape::LineShapes placeless(shapes.spans(), shapes.lines(),
                                      std::make_shared<const std::vector<std::string>>(
                                          std::vector<std::string>(shapes.shape_count())));
    EXPECT_EQ(ChooserLooks(ShapeChooser(Rows()), 0, placeless), nullptr);

    const std::string text =
        "vert(1,1,0)\r\nvert(2,2,0)\r\nvert(3,3,0)\r\nvert(4,4,0)\r\n"
        "vert(5,5,0)\r\n";
    const auto looks = ChooserLooks(ShapeChooser(Rows()), 0, shapes);
    const shape::LineShapes looked = shapes.WithLooks(looks);
    const shape::LineShapes edited =
        looked.Edited(shape::ShapeOfText(text), shape::ShapeOfText("vert(0,0,0)\r\n" + text));
    EXPECT_EQ(edited.looks(), looks);
    EXPECT_EQ(edited.LookOf(0), kCurrent);
    EXPECT_EQ(edited.ShapeOfLine(2), 0u);
}

}  // namespace
}  // namespace ase2heat::ui
