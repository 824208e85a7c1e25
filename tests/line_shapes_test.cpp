// Which shape each line of the box came from: as a conversion tells it,
// after edits, and as the picture draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "byte_source.hpp"
#include "line_shapes.hpp"
#include "preview_picture.hpp"
#include "shape_selection.hpp"
#include "shape_spans.hpp"

namespace ase2heat::shape {
namespace {

constexpr std::uint32_t kNo = LineShapes::kNoShape;
constexpr std::uint32_t kUnknown = LineShapes::kUnknown;

struct Converted {
    std::string box;
    LineShapes shapes;
};

Converted Convert(std::string_view ase) {
    MemorySource source(ase, 7);  // in small pieces, as a slow file comes
    LineShapesRecorder recorder;
    Converted converted;
    const std::uint64_t lines = ConvertTellingShapes(
        source, [&converted](std::string_view line) { converted.box.append(line).append("\r\n"); },
        recorder);
    converted.shapes = recorder.Take(lines);
    return converted;
}

std::vector<std::uint32_t> ShapesOfLines(const LineShapes& shapes, std::size_t lines) {
    std::vector<std::uint32_t> of;
    for (std::size_t line = 1; line <= lines; ++line) {
        of.push_back(shapes.ShapeOfLine(line));
    }
    return of;
}

// Lines outside every shape object are of none; a shape inside another
// splits the outer one's lines; a shape with no vertex lines takes no
// number; names are as the chooser shows them.
TEST(LineShapesTest, AConversionTellsEachLinesShape) {
    const Converted c = Convert(
        "*SHAPE_VERTEX_KNOT 0 1 1 0\n"
        "*GROUP \"G\" {\n*SHAPEOBJECT {\n*NODE_NAME \"Outer\"\n*SHAPE_VERTEX_KNOT 0 2 2 0\n"
        "*SHAPEOBJECT {\n*NODE_NAME \"In\tner\"\n*SHAPE_VERTEX_KNOT 0 3 3 0\n"
        "*SHAPE_VERTEX_KNOT 1 4 4 0\n}\n*SHAPE_VERTEX_KNOT 1 5 5 0\n}\n}\n"
        "*SHAPEOBJECT {\n*NODE_NAME \"Empty\"\n}\n"
        "*SHAPEOBJECT {\n*SHAPE_VERTEX_KNOT 0 6 6 0\n*NODE_NAME \"Late\"\n}\n");
    EXPECT_EQ(c.box,
              "vert(1,1,0)\r\nvert(2,2,0)\r\nvert(3,3,0)\r\nvert(4,4,0)\r\nvert(5,5,0)\r\n"
              "vert(6,6,0)\r\n");
    EXPECT_EQ(ShapesOfLines(c.shapes, 7), (std::vector<std::uint32_t>{kNo, 0, 1, 1, 0, 2, kNo}));
    ASSERT_EQ(c.shapes.shape_count(), 3u);
    EXPECT_EQ(c.shapes.NameOf(0), "Outer");
    EXPECT_EQ(c.shapes.NameOf(1), "In\\tner");
    EXPECT_EQ(c.shapes.NameOf(2), "Late");
    EXPECT_EQ(c.shapes.spans().size(), 5u);  // a table of spans, not of lines
}

// Only the chosen shapes' lines, each told of its shape as a whole
// conversion tells it: also a shape whose lines wait until its name comes
// (Late), and one that closes inside it meanwhile (Inside), whose name
// waits with them.
TEST(LineShapesTest, AChosenConversionTellsEachLinesShape) {
    const std::string_view ase =
        "*SHAPEOBJECT {\n*NODE_NAME \"Skipped\"\n*SHAPE_VERTEX_KNOT 0 1 1 0\n}\n"
        "*GROUP \"G\" {\n*SHAPEOBJECT {\n*NODE_NAME \"Outer\"\n*SHAPE_VERTEX_KNOT 0 2 2 0\n"
        "*SHAPEOBJECT {\n*NODE_NAME \"Not\"\n*SHAPE_VERTEX_KNOT 0 3 3 0\n}\n"
        "*SHAPE_VERTEX_KNOT 1 4 4 0\n}\n}\n"
        "*SHAPEOBJECT {\n*SHAPE_VERTEX_KNOT 0 5 5 0\n"
        "*SHAPEOBJECT {\n*NODE_NAME \"Inside\"\n*SHAPE_VERTEX_KNOT 0 6 6 0\n}\n"
        "*SHAPE_VERTEX_KNOT 1 7 7 0\n*NODE_NAME \"Late\"\n}\n";
    for (const std::size_t read_size : {std::size_t{7}, AseLineReader::kDefaultReadSize}) {
        MemorySource source(ase, 7);
        ShapeChoice choice = ShapeChoice::ByNames(
            {{"Outer", {"Outer"}}, {"Inside", {"Inside"}}, {"Late", {"Late"}}});
        LineShapesRecorder recorder;
        std::string box;
        const std::uint64_t lines = ConvertChosenShapes(
            source, choice, [&box](std::string_view line) { box.append(line).append("\r\n"); },
            read_size, MakeLineSpillInMemory, {}, &recorder);
        EXPECT_EQ(box,
                  "vert(2,2,0)\r\nvert(4,4,0)\r\nvert(5,5,0)\r\nvert(6,6,0)\r\n"
                  "vert(7,7,0)\r\n");
        const LineShapes shapes = recorder.Take(lines);
        EXPECT_EQ(ShapesOfLines(shapes, 6), (std::vector<std::uint32_t>{0, 0, 1, 2, 1, kNo}));
        ASSERT_EQ(shapes.shape_count(), 3u);
        EXPECT_EQ(shapes.NameOf(0), "Outer");
        EXPECT_EQ(shapes.NameOf(1), "Late");
        EXPECT_EQ(shapes.NameOf(2), "Inside");
    }
}

// Edits as a table: the box before (each line of shape a, b or none), the
// box after, and each line's shape then.
TEST(LineShapesTest, EditsKeepTheLinesStillEachShapesOwn) {
    const Converted c = Convert(
        "*SHAPEOBJECT {\n*NODE_NAME \"A\"\n*SHAPE_VERTEX_KNOT 0 1 0 0\n*SHAPE_VERTEX_KNOT 0 2 0 0\n"
        "*SHAPE_VERTEX_KNOT 0 3 0 0\n}\n*SHAPEOBJECT {\n*NODE_NAME \"B\"\n"
        "*SHAPE_VERTEX_KNOT 0 4 0 0\n*SHAPE_VERTEX_KNOT 0 5 0 0\n}\n");
    ASSERT_EQ(c.box, "vert(1,0,0)\r\nvert(2,0,0)\r\nvert(3,0,0)\r\nvert(4,0,0)\r\nvert(5,0,0)\r\n");
    const std::string l1 = "vert(1,0,0)\r\n", l2 = "vert(2,0,0)\r\n", l3 = "vert(3,0,0)\r\n",
                      l4 = "vert(4,0,0)\r\n", l5 = "vert(5,0,0)\r\n", x = "vert(9,9,0)\r\n";
    const struct {
        const char* what;
        std::string after;
        std::vector<std::uint32_t> shapes;  // of each line, the empty last one too
        std::size_t unknown;
    } cases[] = {
        {"unchanged", c.box, {0, 0, 0, 1, 1, kNo}, 0},
        {"a line inserted above all", x + c.box, {kUnknown, 0, 0, 0, 1, 1, kNo}, 1},
        {"inside A", l1 + x + l2 + l3 + l4 + l5, {0, 0, 0, 0, 1, 1, kNo}, 0},
        {"between A and B", l1 + l2 + l3 + x + l4 + l5, {0, 0, 0, kUnknown, 1, 1, kNo}, 1},
        {"after all", c.box + x, {0, 0, 0, 1, 1, kUnknown, kNo}, 1},
        {"A's first removed", l2 + l3 + l4 + l5, {0, 0, 1, 1, kNo}, 0},
        {"B's last removed", l1 + l2 + l3 + l4, {0, 0, 0, 1, kNo}, 0},
        {"A's last and B's first removed", l1 + l2 + l5, {0, 0, 1, kNo}, 0},
        {"A's middle line edited", l1 + x + l3 + l4 + l5, {0, 0, 0, 1, 1, kNo}, 0},
        {"the line between edited", l1 + l2 + x + l4 + l5, {0, 0, kUnknown, 1, 1, kNo}, 1},
        {"a line typed inside a line",
         l1 + "vert(2,0" + x + ",0)\r\n" + l3 + l4 + l5,
         {0, 0, 0, 0, 1, 1, kNo},
         0},
        {"a line's end removed", l1 + l2 + "vert(3" + l4 + l5, {0, 0, kUnknown, 1, kNo}, 1},
    };
    const Shape before = ShapeOfText(c.box);
    for (const auto& k : cases) {
        const Shape after = ShapeOfText(k.after);
        const LineShapes edited = c.shapes.Edited(before, after);
        EXPECT_EQ(ShapesOfLines(edited, k.shapes.size()), k.shapes) << k.what;
        EXPECT_EQ(edited.unknown_lines(), k.unknown) << k.what;
        // Edits one after another go on from the table the last one left.
        const LineShapes back = edited.Edited(after, before);
        if (k.unknown == 0 && k.after.size() >= c.box.size()) {
            EXPECT_EQ(ShapesOfLines(back, 6), ShapesOfLines(c.shapes, 6)) << k.what;
        }
    }
    // Nothing left of any shape: a box of no shapes, drawn as a typed one.
    EXPECT_TRUE(c.shapes.Edited(before, ShapeOfText(x + x)).empty());
    EXPECT_TRUE(c.shapes.Edited(before, ShapeOfText("")).empty());
}

// The picture draws each shape's pieces, arrowheads and dots in its colour,
// and the step between shapes as a jump of its own; pans draw it the same
// from the points the last picture kept.
TEST(LineShapesTest, ThePictureDrawsEachShapeApart) {
    // Each a dense line, which the thinning thins, then a long step up,
    // which carries an arrowhead.
    std::string ase;
    for (const int y : {0, 50}) {
        ase += "*SHAPEOBJECT {\n*NODE_NAME \"" + std::string(y == 0 ? "A" : "B") + "\"\n";
        for (int i = 0; i <= 10000; ++i) {
            ase += "*SHAPE_VERTEX_KNOT 0 " + std::to_string(i / 100.0) + " " + std::to_string(y) +
                   " 0\n";
        }
        ase += "*SHAPE_VERTEX_KNOT 0 100 " + std::to_string(y + 20) + " 0\n}\n";
    }
    const Converted c = Convert(ase);
    const auto shape = std::make_shared<const Shape>(ShapeOfText(c.box));
    const auto shapes = std::make_shared<const LineShapes>(c.shapes);
    const ViewRect area{0, 0, 400, 300};
    const ShapeView view = ShapeView::Fit(shape->bounds, 400, 300, 16);
    const auto draw = [&](const PicturePoints& points, std::shared_ptr<const KeptPoints>* kept) {
        PreviewPicture picture;
        PictureCollector collector(picture);
        PictureBuilder builder(points.view(), area, 1, collector);
        const std::shared_ptr<const KeptPoints> made = points.AddTo(builder, false);
        if (kept != nullptr) {
            *kept = made;
        }
        return picture;
    };
    std::shared_ptr<const KeptPoints> kept;
    const PreviewPicture picture = draw(PicturePoints(shape, view, nullptr, shapes), &kept);
    ASSERT_EQ(picture.jumps.size(), 1u);
    // From A's last point to B's first.
    EXPECT_NEAR(picture.jumps[0][0].x, view.ToView(100, 20).x, 1e-6);
    EXPECT_NEAR(picture.jumps[0][0].y, view.ToView(100, 20).y, 1e-6);
    EXPECT_NEAR(picture.jumps[0][1].x, view.ToView(0, 50).x, 1e-6);
    EXPECT_NEAR(picture.jumps[0][1].y, view.ToView(0, 50).y, 1e-6);
    // A's pieces, then B's; each piece within its own shape's rows.
    ASSERT_FALSE(picture.pieces.empty());
    EXPECT_EQ(picture.piece_shapes.front(), 0u);
    EXPECT_EQ(picture.piece_shapes.back(), 1u);
    EXPECT_TRUE(std::is_sorted(picture.piece_shapes.begin(), picture.piece_shapes.end()));
    for (std::size_t i = 0; i < picture.pieces.size(); ++i) {
        for (const ViewPoint& p : picture.pieces[i]) {
            const double below = view.ToView(0, picture.piece_shapes[i] == 0 ? -1 : 49).y;
            const double above = view.ToView(0, picture.piece_shapes[i] == 0 ? 21 : 71).y;
            EXPECT_TRUE(p.y <= below && p.y >= above) << i;
        }
    }
    EXPECT_EQ(picture.arrow_shapes, (std::vector<std::uint32_t>{0, 1}));
    ASSERT_FALSE(picture.dots.empty());
    for (std::size_t i = 0; i < picture.dots.size(); ++i) {
        EXPECT_EQ(picture.dot_shapes[i], picture.dots[i].y > view.ToView(0, 35).y ? 0u : 1u);
    }
    // Without the table: one path, of no shape, with no jump.
    const PreviewPicture plain = draw(PicturePoints(shape, view, nullptr), nullptr);
    EXPECT_TRUE(plain.jumps.empty());
    EXPECT_EQ(plain.piece_shapes, std::vector<std::uint32_t>(plain.pieces.size(), kNo));
    // A pan, drawn from the points kept, draws the same shapes.
    ASSERT_NE(kept, nullptr);
    const ShapeView panned = view.Panned(10, 5);
    const PreviewPicture from_kept = draw(PicturePoints(shape, panned, kept, shapes), nullptr);
    const PreviewPicture from_all = draw(PicturePoints(shape, panned, nullptr, shapes), nullptr);
    EXPECT_EQ(from_kept.piece_shapes, from_all.piece_shapes);
    EXPECT_EQ(from_kept.jumps.size(), 1u);
    EXPECT_EQ(from_kept.dot_shapes, from_all.dot_shapes);
}

}  // namespace
}  // namespace ase2heat::shape
