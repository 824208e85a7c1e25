// The window's commands over a window that records what it is asked to do,
// as both the Qt and the Win32 window carry them out.
#include "window_commands.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "application_title.hpp"
#include "box_text.hpp"
#include "byte_source.hpp"
#include "convert_ase.hpp"
#include "convert_ase_file.hpp"
#include "form_design.hpp"
#include "shape_chooser.hpp"
#include "test_support.hpp"

namespace ase2heat::ui {
namespace {

class RecordingWindow : public CommandWindow {
  public:
    // An empty optional plays a cancelled dialog, which is what a new window gives until a test
    // sets a path.
    std::optional<std::string> chosen_input;
    std::optional<std::string> chosen_output;
    std::string box;
    // Kept replaceable so that a test can make reading the box throw. The default captures this
    // and so reads the box of the window it was made in.
    std::function<std::string()> box_bytes = [this] { return box; };
    std::vector<std::string> calls;

    std::optional<std::string> ChooseInputFile() override { return chosen_input; }
    std::optional<std::string> ChooseOutputFile() override { return chosen_output; }
    void ClearBox(BoxFill) override {
        box.clear();
        calls.push_back("clear");
    }
    void BeginAppending(Appending) override { calls.push_back("begin"); }
    void ContinueLater(std::chrono::milliseconds) override { calls.push_back("later"); }
    void AppendLine(std::string_view line) override { box.append(line).append("\r\n"); }
    void FinishAppending() override { calls.push_back("finish"); }
    std::string BoxBytes() override { return box_bytes(); }
    void ShowCount(std::uint64_t count) override { calls.push_back(std::to_string(count)); }
    // The note beside the count, as last shown.
    std::string note = "none shown";
    void ShowCountNote(const std::string& shown) override { note = shown; }
    void ShowErrorReport(const std::string& text) override { calls.push_back("error: " + text); }

    // What the window learnt of the files converted, in order, and the
    // rows it was given last.
    std::vector<std::string> converted;
    std::vector<ShapeRow> rows;
    void FileConverted(const std::string& path, std::vector<ShapeRow> given) override {
        converted.push_back(path);
        rows = std::move(given);
    }
    void ConversionFailed() override { converted.push_back("failed"); }
};

const std::string kTrack = testing::ExamplePath("track.ase");

TEST(WindowCommandsTest, BrowseConvertsIntoTheBoxAndShowsTheCount) {
    RecordingWindow window;
    window.box = "old";
    RunCommand(window, Browse);
    EXPECT_EQ(window.box, "old");
    EXPECT_TRUE(window.calls.empty()) << "a cancelled dialog changes nothing";

    window.chosen_input = kTrack;
    RunCommand(window, Browse);
    EXPECT_EQ(window.box, testing::ReadFileBytes(testing::ExamplePath("track.txt")));
    // The 6 is the count, which is shown only after appending has finished.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"clear", "begin", "finish", "6"}));
}

// A file large enough to be split across threads fills the box with the
// same text as one read in turn, line by line on the window's own thread.
TEST(WindowCommandsTest, BrowseOfALargeFileFillsTheBoxAsReadInTurn) {
    const testing::Watchdog watchdog;  // a worker never given up hangs
    testing::TempDir dir;
    std::string text;
    for (int i = 0; text.size() < (std::size_t{10} << 20); ++i) {
        text += "\t\t*SHAPE_VERTEX_KNOT\t" + std::to_string(i) + "\t" + std::to_string(i % 977) +
                ".5\t-" + std::to_string(i % 313) + "\t0.0000\r\n";
        if (i % 5000 == 0) {
            text += "*SHAPE_VERTEX_INTERP 0 " + std::string(20000, 'x') + " 1\r\n";
        }
    }
    const std::string path = dir / "large.ase";
    testing::WriteFileBytes(path, text);
    std::string expected;
    MemorySource in_turn(text);
    const std::uint64_t count = ConvertAseSource(
        in_turn, [&](std::string_view line) { expected.append(line).append("\r\n"); });
    const std::thread::id window_thread = std::this_thread::get_id();
    bool on_window_thread = true;
    struct : RecordingWindow {
        std::function<void()> on_line;
        void AppendLine(std::string_view line) override {
            on_line();
            RecordingWindow::AppendLine(line);
        }
    } window;
    window.on_line = [&] { on_window_thread &= std::this_thread::get_id() == window_thread; };
    window.chosen_input = path;
    RunCommand(window, Browse);
    EXPECT_TRUE(window.box == expected) << "the box differs from the conversion in turn";
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"clear", "begin", "finish", std::to_string(count)}));
    EXPECT_TRUE(on_window_thread);
}

// A count of 0 says why beside it: no shape objects at all, or shape
// objects without vertex lines; a count above 0 clears what was said.
TEST(WindowCommandsTest, ACountOfZeroSaysWhyBesideIt) {
    testing::TempDir dir;
    struct Case {
        std::string ase;
        std::string note;
    };
    const Case cases[] = {
        {"", "No shape objects"},
        {"\x89PNG\r\n\x1a\n", "No shape objects"},
        {"*GEOMOBJECT {\r\n*NODE_NAME \"Box01\"\r\n}\r\n", "No shape objects"},
        {"*SHAPEOBJECT {\r\n*NODE_NAME \"Line01\"\r\n*SHAPE_LINE 0 {\r\n}\r\n}\r\n",
         "Shapes: no vertex lines"},
        {testing::ReadFileBytes(kTrack), ""},
    };
    RecordingWindow window;
    for (const Case& c : cases) {
        window.chosen_input = dir / "scene.ase";
        testing::WriteFileBytes(*window.chosen_input, c.ase);
        window.note = "not said";
        RunCommand(window, Browse);
        EXPECT_EQ(window.note, c.note) << c.ase;
    }
    // A file that cannot be read keeps the count and its note.
    window.chosen_input = dir / "missing.ase";
    window.note = "kept";
    RunCommand(window, Browse);
    EXPECT_EQ(window.note, "kept");
}

TEST(WindowCommandsTest, BrowseOfAMissingFileEmptiesTheBoxAndKeepsTheCount) {
    testing::TempDir dir;
    RecordingWindow window;
    window.box = "old";
    window.chosen_input = dir / "missing.ase";
    RunCommand(window, Browse);
    EXPECT_EQ(window.box, "");
    // Finish is logged even though the file could not be opened, and the error comes after it. No
    // count entry follows, so the number shown before stays.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"clear", "begin", "finish", "error: File not found."}));
}

TEST(WindowCommandsTest, SaveAsAddsTxtAndWritesTheBoxByteForByte) {
    testing::TempDir dir;
    RecordingWindow window;
    // The length is given because a plain literal would end at its NUL: 11 characters of text, CR,
    // LF, 0xA0, NUL and x make 16.
    window.box = std::string("vert(1,2,0)\r\n\xA0\0x", 16);
    RunCommand(window, SaveAs);
    EXPECT_EQ(testing::EntryCount(dir.path()), 0) << "a cancelled dialog writes nothing";

    // The extension is added even to a name that has it: "track" is saved as track.txt and
    // "track.txt" as track.txt.txt.
    for (const std::string name : {"track", "track.txt"}) {
        window.chosen_output = dir / name;
        RunCommand(window, SaveAs);
        EXPECT_EQ(testing::ReadFileBytes(dir / (name + ".txt")), window.box);
    }
    // A successful save, like a cancelled one, logs nothing: it neither clears the box nor shows a
    // count.
    EXPECT_TRUE(window.calls.empty());
}

TEST(WindowCommandsTest, ErrorsReachTheReportWithItsFullStop) {
    testing::TempDir dir;
    RecordingWindow window;
    window.chosen_output = dir / "out";
    // Each case throws while the box is being read. The first two reports are the exception's own
    // text plus a full stop, and bad_alloc gets a fixed wording instead.
    const struct {
        std::function<std::string()> box_bytes;
        std::string report;
    } cases[] = {
        {[]() -> std::string { throw NotSingleByteError(U'\u20AC'); },
         "The output text holds a character that has no single-byte form (U+20AC) and cannot be "
         "saved."},
        {[]() -> std::string { throw NotSingleByteError(U'\U0001F600'); },
         "The output text holds a character that has no single-byte form (U+1F600) and cannot be "
         "saved."},
        {[]() -> std::string { throw std::bad_alloc(); }, "Out of memory."},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the comparison below sees one error and nothing left from
        // the case before.
        window.calls.clear();
        window.box_bytes = c.box_bytes;
        RunCommand(window, SaveAs);
        EXPECT_EQ(window.calls, std::vector<std::string>{"error: " + c.report});
    }
    // The box is read before any file is made, so a failed read leaves the directory empty.
    EXPECT_EQ(testing::EntryCount(dir.path()), 0);
}

TEST(WindowCommandsTest, ADropOfOneFileConvertsItAndOfSeveralNothing) {
    RecordingWindow window;
    window.box = "old";
    // The same path twice still counts as several files. Neither this drop nor the empty one may
    // touch the box.
    DropFiles(window, {kTrack, kTrack});
    DropFiles(window, {});
    EXPECT_EQ(window.box, "old");
    EXPECT_TRUE(window.calls.empty());
    DropFiles(window, {kTrack});
    EXPECT_EQ(window.calls, (std::vector<std::string>{"clear", "begin", "finish", "6"}));
    testing::TempDir dir;
    DropFiles(window, {dir / "missing.ase"});
    // Only the last entry is compared, since the log still holds the four from the drop before.
    EXPECT_EQ(window.calls.back(), "error: File not found.");
}

// The window learns which file filled the box, for Shapes...: after a
// Browse or a drop that converted it, not after one that failed, was
// cancelled, or converted only the chosen shapes.
TEST(WindowCommandsTest, TheWindowLearnsTheFileConverted) {
    testing::TempDir dir;
    const std::string scene = testing::ExamplePath("scene.ase");
    RecordingWindow window;
    RunCommand(window, Browse);
    window.chosen_input = scene;
    RunCommand(window, Browse);
    DropFiles(window, {kTrack});
    DropFiles(window, {dir / "missing.ase"});
    window.chosen_input = "/proc/self/mem";  // opens, but cannot be read
    RunCommand(window, Browse);
    RunCommand(window, [&scene](CommandWindow& target) {
        ConvertChosenIntoBox(target, scene, {1}, ReadShapeRows(scene));
    });
    EXPECT_EQ(window.converted, (std::vector<std::string>{scene, kTrack, "failed", "failed"}));
}

// A row as text, so that a whole listing compares at once.
std::vector<std::string> RowTexts(const std::vector<ShapeRow>& rows) {
    std::vector<std::string> texts;
    for (const ShapeRow& row : rows) {
        texts.push_back(std::to_string(row.place) + "|" + row.name + "|" + row.groups + "|" +
                        std::to_string(row.splines) + "|" + std::to_string(row.vertices) + "|" +
                        std::to_string(row.closed));
    }
    return texts;
}

// The chooser's rows come with the lines, from the conversion's one
// reading of the file: the rows a reading of its own would give, for
// shapes inside groups and inside each other, names cut at the shown
// length, in groups of long names, and a shape the file ends inside.
TEST(WindowCommandsTest, TheRowsComeWithTheLinesAsAReadingGivesThem) {
    testing::TempDir dir;
    const std::string long_name(kShownNameBytes + 40, 'n');
    const std::string group(kShownNameBytes * 2, 'g');
    const std::string odd = dir / "odd.ase";
    testing::WriteFileBytes(
        odd, "*GROUP \"" + group + "\" {\r\n*SHAPEOBJECT {\r\n*NODE_NAME \"" + long_name +
                 "\"\r\n*SHAPE_LINE 0 {\r\n*SHAPE_CLOSED\r\n*SHAPE_VERTEX_KNOT 0 1 2 0\r\n"
                 "*SHAPEOBJECT {\r\n*NODE_NAME \"inner \\\"q\\\"\"\r\n"
                 "*SHAPE_VERTEX_INTERP 1 3 4 0\r\n}\r\n}\r\n}\r\n}\r\n"
                 "*SHAPEOBJECT {\r\n*NODE_NAME \"cut off\"\r\n*SHAPE_VERTEX_KNOT 0 5 6 0\r\n");
    for (const std::string& path : {testing::ExamplePath("scene.ase"), kTrack, odd}) {
        SCOPED_TRACE(path);
        RecordingWindow window;
        window.chosen_input = path;
        RunCommand(window, Browse);
        ASSERT_EQ(window.converted, std::vector<std::string>{path});
        EXPECT_FALSE(window.rows.empty());
        EXPECT_EQ(RowTexts(window.rows), RowTexts(ReadShapeRows(path)));
    }
}

// Shapes...: only the chosen shapes' lines, in file order, and their count;
// a file gone since its Browse is reported as Browse reports it.
TEST(WindowCommandsTest, ConvertChosenIntoBoxConvertsOnlyTheChosenShapes) {
    const std::string scene = testing::ExamplePath("scene.ase");
    const struct {
        std::vector<std::uint64_t> places;
        std::string box;
        std::string count;
    } cases[] = {
        {{1},
         "vert(16.5133,16.5133,0)\r\nvert(-16.5133,16.5133,0)\r\n"
         "vert(-16.5133,-16.5133,0)\r\nvert(16.5133,-16.5133,0)\r\n",
         "4"},
        {{0, 2},
         "vert(-29.6063,58.2677,0)\r\nvert(-10.0000,60.5000,0)\r\n"
         "vert(12.0000,55.0000,0)\r\nvert(30.2500,40.0000,0)\r\n"
         "vert(-40.0000,-20.0000,0)\r\nvert(-5.0000,-25.0000,0)\r\n"
         "vert(35.0000,-22.5000,0)\r\n",
         "7"},
        {{}, "", "0"},
    };
    for (const auto& c : cases) {
        RecordingWindow window;
        window.box = "old";
        RunCommand(window, [&](CommandWindow& target) {
            ConvertChosenIntoBox(target, scene, c.places, ReadShapeRows(scene));
        });
        EXPECT_EQ(window.box, c.box);
        EXPECT_EQ(window.calls, (std::vector<std::string>{"clear", "begin", "finish", c.count}));
    }
    testing::TempDir dir;
    RecordingWindow window;
    RunCommand(window, [&](CommandWindow& target) {
        ConvertChosenIntoBox(target, dir / "gone.ase", {0}, ReadShapeRows(scene));
    });
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"clear", "begin", "finish", "error: File not found."}));
}

// Shapes...: the preview is told which chosen shape each line came from, so
// it draws them in their colours as it draws a whole file's.
TEST(WindowCommandsTest, ConvertChosenIntoBoxTellsEachLinesShape) {
    const std::string scene = testing::ExamplePath("scene.ase");
    struct : RecordingWindow {
        std::optional<shape::LineShapes> shapes;
        void ShapesConverted(shape::LineShapes told) override { shapes = std::move(told); }
    } window;
    RunCommand(window, [&](CommandWindow& target) {
        ConvertChosenIntoBox(target, scene, {0, 2}, ReadShapeRows(scene));
    });
    ASSERT_TRUE(window.shapes.has_value()) << "the preview was not told the shapes";
    ASSERT_EQ(window.shapes->shape_count(), 2u);
    EXPECT_EQ(window.shapes->NameOf(0), "Racing line");
    EXPECT_EQ(window.shapes->NameOf(1), "Pit lane");
    EXPECT_EQ(window.shapes->lines(), 7u);
    for (std::size_t line = 1; line <= 7; ++line) {
        EXPECT_EQ(window.shapes->ShapeOfLine(line), line <= 4 ? 0u : 1u) << line;
    }
}

// A file written again since its shapes were listed: the chosen places are
// taken only while they hold the shapes listed there, by name, or the
// change is reported as a read error is (the lines before it stay, the
// count as it was, Shapes... withdrawn); never are other shapes converted
// as if chosen.
TEST(WindowCommandsTest, ConvertChosenIntoBoxRefusesAFileWhoseShapesChanged) {
    testing::TempDir dir;
    const std::string scene = dir / "scene.ase";
    const std::string racing =
        "*SHAPEOBJECT {\r\n*NODE_NAME \"Racing line\"\r\n"
        "*SHAPE_VERTEX_KNOT 0 1 1 0\r\n}\r\n";
    const std::string wall =
        "*SHAPEOBJECT {\r\n*NODE_NAME \"InnerWall\"\r\n"
        "*SHAPE_VERTEX_KNOT 0 2 2 0\r\n}\r\n";
    const std::string moved_wall =
        "*SHAPEOBJECT {\r\n*NODE_NAME \"InnerWall\"\r\n"
        "*SHAPE_VERTEX_KNOT 0 5 5 0\r\n}\r\n";
    const std::string pit =
        "*SHAPEOBJECT {\r\n*NODE_NAME \"Pit lane\"\r\n"
        "*SHAPE_VERTEX_KNOT 0 3 3 0\r\n}\r\n";
    testing::WriteFileBytes(scene, racing + wall + pit);
    const std::vector<ShapeRow> listed = ReadShapeRows(scene);
    const std::string changed = "error: The file has changed since its shapes were listed.";
    const struct {
        std::string now;
        std::vector<std::uint64_t> places;
        std::string box;
        std::vector<std::string> calls;
    } cases[] = {
        // The same shapes, their lines changed: read again, as Browse would.
        {racing + moved_wall + pit, {1}, "vert(5,5,0)\r\n", {"clear", "begin", "finish", "1"}},
        {racing + wall + pit + pit,
         {0, 2},
         "vert(1,1,0)\r\nvert(3,3,0)\r\n",
         {"clear", "begin", "finish", "2"}},
        // Other shapes at the places chosen, or none.
        {pit + racing + wall, {1}, "", {"clear", "begin", "finish", changed}},
        {racing + pit + wall, {0, 1}, "vert(1,1,0)\r\n", {"clear", "begin", "finish", changed}},
        {racing, {0, 2}, "vert(1,1,0)\r\n", {"clear", "begin", "finish", changed}},
        {"", {0}, "", {"clear", "begin", "finish", changed}},
    };
    for (const auto& c : cases) {
        testing::WriteFileBytes(scene, c.now);
        RecordingWindow window;
        RunCommand(window, [&](CommandWindow& target) {
            ConvertChosenIntoBox(target, scene, c.places, listed);
        });
        EXPECT_EQ(window.box, c.box) << c.now;
        EXPECT_EQ(window.calls, c.calls) << c.now;
        const bool failed = c.calls.back() == changed;
        EXPECT_EQ(window.converted,
                  failed ? std::vector<std::string>{"failed"} : std::vector<std::string>{});
    }

    // Names as the rows show them: cut at 1 KiB, their tabs written \t, a
    // shape inside another listed before it, and a shape with no name.
    const std::string long_name(3000, 'n');
    const std::string odd = "*SHAPEOBJECT {\r\n*NODE_NAME \"" + long_name +
                            "\"\r\n*SHAPEOBJECT {\r\n*NODE_NAME \"in\tside\"\r\n"
                            "*SHAPE_VERTEX_KNOT 0 1 1 0\r\n}\r\n*SHAPE_VERTEX_KNOT 0 2 2 0\r\n}\r\n"
                            "*SHAPEOBJECT {\r\n*SHAPE_VERTEX_KNOT 0 3 3 0\r\n}\r\n";
    testing::WriteFileBytes(scene, odd);
    const std::vector<ShapeRow> odd_rows = ReadShapeRows(scene);
    RecordingWindow window;
    RunCommand(window, [&](CommandWindow& target) {
        ConvertChosenIntoBox(target, scene, {0, 1, 2}, odd_rows);
    });
    EXPECT_EQ(window.box, "vert(1,1,0)\r\nvert(2,2,0)\r\nvert(3,3,0)\r\n");
    // A name the row tells apart: past its first 1 KiB, no row does.
    testing::WriteFileBytes(
        scene, "*SHAPEOBJECT {\r\n*NODE_NAME \"m" + long_name.substr(1) + "\"\r\n}\r\n");
    RunCommand(window,
               [&](CommandWindow& target) { ConvertChosenIntoBox(target, scene, {0}, odd_rows); });
    EXPECT_EQ(window.calls.back(), changed);
}

// Each row chooses its own shape: rows are listed as their shapes close,
// so a shape inside another comes before it, and checking any set of rows,
// or filtering down to one, converts exactly those rows' own lines.
TEST(WindowCommandsTest, EachRowOfNestedShapesChoosesItsOwnShape) {
    testing::TempDir dir;
    const std::string scene = dir / "nested.ase";
    // Shapes a to e, d and e beside each other inside a, b inside a, c
    // inside b; each vertex line's y is its own shape's letter.
    testing::WriteFileBytes(
        scene,
        "*SHAPEOBJECT {\r\n*NODE_NAME \"a\"\r\n*SHAPE_VERTEX_KNOT 0 1 0 0\r\n"
        "*SHAPEOBJECT {\r\n*NODE_NAME \"b\"\r\n*SHAPE_VERTEX_KNOT 0 2 1 0\r\n"
        "*SHAPEOBJECT {\r\n*NODE_NAME \"c\"\r\n*SHAPE_VERTEX_KNOT 0 3 2 0\r\n}\r\n"
        "*SHAPE_VERTEX_KNOT 0 4 1 0\r\n}\r\n"
        "*SHAPEOBJECT {\r\n*NODE_NAME \"d\"\r\n*SHAPE_VERTEX_KNOT 0 5 3 0\r\n}\r\n"
        "*SHAPE_VERTEX_KNOT 0 6 0 0\r\n}\r\n"
        "*SHAPEOBJECT {\r\n*NODE_NAME \"e\"\r\n*SHAPE_VERTEX_KNOT 0 7 4 0\r\n}\r\n");
    const std::pair<int, int> lines[] = {{1, 0}, {2, 1}, {3, 2}, {4, 1}, {5, 3}, {6, 0}, {7, 4}};
    const ShapeRows rows = std::make_shared<const std::vector<ShapeRow>>(ReadShapeRows(scene));
    const auto own_lines = [&lines](unsigned shapes) {
        std::string box;
        for (const auto& [x, owner] : lines) {
            if ((shapes >> owner & 1) != 0) {
                box += "vert(" + std::to_string(x) + "," + std::to_string(owner) + ",0)\r\n";
            }
        }
        return box;
    };
    const auto convert = [&](const ShapeChooser& chooser) {
        RecordingWindow window;
        RunCommand(window, [&](CommandWindow& target) {
            ConvertChosenIntoBox(target, scene, chooser.ChosenPlaces(), *rows);
        });
        EXPECT_EQ(window.calls.size(), 4u) << window.calls.back();
        return window.box;
    };
    for (unsigned shapes = 0; shapes < 32; ++shapes) {
        ShapeChooser chooser(rows);
        for (std::size_t row = 0; row < chooser.VisibleCount(); ++row) {
            const int letter = chooser.VisibleRow(row).name[0] - 'a';
            chooser.SetChecked(row, (shapes >> letter & 1) != 0);
        }
        EXPECT_EQ(convert(chooser), own_lines(shapes)) << "shapes " << shapes;
    }
    for (const char16_t letter : std::u16string(u"abcde")) {
        ShapeChooser chooser(rows);
        chooser.SetTypedFilter(std::u16string(1, letter));
        EXPECT_EQ(convert(chooser), own_lines(1u << (letter - u'a'))) << char(letter);
    }
}

// Both windows place the count after its caption, which a wider font
// widens.
TEST(FormDesignTest, CountFollowsItsCaption) {
    // A text of 60 is narrower than the designed 69, so the width stays 69 and the count stays at
    // 16 + 69 + 3 = 88.
    const design::CountLabels designed = design::FitCountLabels(60);
    EXPECT_EQ(designed.caption_width, 69);
    EXPECT_EQ(designed.count_left, 88);
    const design::CountLabels wide = design::FitCountLabels(80);
    EXPECT_EQ(wide.caption_width, 80);
    EXPECT_EQ(wide.count_left, 16 + 80 + 3);
    // The group's controls stand at the group's place in the window.
    const design::Rect memo = design::InWindow(design::Of(design::ControlId::Memo1));
    // The memo's place in the group is 8, 16 and the group stands at 8, 80, which gives 16, 96.
    EXPECT_EQ(memo.left, 16);
    EXPECT_EQ(memo.top, 96);
}

// Both windows show and save the box's text by these rules.
TEST(BoxTextTest, EveryByteShowsAsOneCharacterAndComesBack) {
    std::string bytes;
    // The counter is an int because one of a byte's size could never reach 256 and end the loop.
    for (int byte = 0; byte < 256; ++byte) {
        bytes += static_cast<char>(byte);
    }
    // Text already present must survive, which shows that the call appends; the bytes therefore
    // start at index 4.
    std::u16string text = u"kept";
    AppendBoxText(bytes, text);
    ASSERT_EQ(text.size(), 4u + 256u);
    EXPECT_EQ(text[4], kNulSymbol);
    // Bytes from 0x80 up are negative where char is signed, so these two catch a conversion that
    // extends the sign.
    EXPECT_EQ(text[4 + 0xA0], u'\u00A0');
    EXPECT_EQ(text[4 + 0xFF], u'\u00FF');
    std::string back = "kept";
    AppendBoxBytes(std::u16string_view(text).substr(4), back);
    EXPECT_EQ(back, "kept" + bytes);
}

TEST(BoxTextTest, TypedCharactersAreSavedOrRefused) {
    const struct {
        std::u16string typed;
        std::string saved;  // empty: refused
        std::string refusal;
    } cases[] = {
        {u"a\u2028b", "a\r\nb", ""},  // a line break within a Qt paragraph
        {u"\u2400", std::string(1, '\0'), ""},
        {u"x\r\ny", "x\r\ny", ""},
        {u"\u20AC", "", "U+20AC"},
        {u"\u2029", "", "U+2029"},
        {u"ok \U0001F600", "", "U+1F600"},
    };
    std::string marked;
    // The marking variant works by UTF-16 unit, so the surrogate pair becomes two question marks.
    // With the euro sign, the 1 and the NUL that makes five bytes, hence the explicit length.
    AppendBoxBytesMarkingOthers(u"\u20AC1\U0001F600\u2400", marked);
    EXPECT_EQ(marked, std::string("?1??\0", 5));
    for (const auto& c : cases) {
        std::string bytes;
        if (c.refusal.empty()) {
            AppendBoxBytes(c.typed, bytes);
            EXPECT_EQ(bytes, c.saved);
        } else {
            try {
                AppendBoxBytes(c.typed, bytes);
                // Reached only when the call above did not throw.
                ADD_FAILURE() << c.refusal << " was saved";
            } catch (const NotSingleByteError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "The output text holds a character that has no single-byte form (" +
                              c.refusal + ") and cannot be saved");
            }
        }
    }
}

// Every line break a paste may hold ends one line, as the Qt box takes it
// and shows it, and becomes the CR LF a Win32 edit control shows as one.
// Other controls (NEL, VT and FF) are no line break in the Qt box either.
TEST(BoxTextTest, LoneCrsAndLfsEndLinesAsCrLfDoes) {
    const struct {
        std::u16string pasted;
        std::u16string lines;
    } cases[] = {
        {u"vert(1,1,0)\rvert(5,1,0)\rvert(5,4,0)\r\nvert(1,4,0)",
         u"vert(1,1,0)\r\nvert(5,1,0)\r\nvert(5,4,0)\r\nvert(1,4,0)"},
        {u"a\nb\n", u"a\r\nb\r\n"},
        {u"a\n\rb", u"a\r\n\r\nb"},  // LF CR: two line breaks
        {u"a\r\r\nb\r", u"a\r\n\r\nb\r\n"},
        {u"\r", u"\r\n"},
        {u"a\u2028b\u2029c\u2028\r\n", u"a\r\nb\r\nc\r\n\r\n"},  // Unicode's separators
        {u"no break \u0085\u000b\u000c here", u"no break \u0085\u000b\u000c here"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithBoxLineBreaks(c.pasted), c.lines);
    }
}

TEST(ApplicationTitleTest, NameUpToTheFirstFullStopInLowerCase) {
    const struct {
        const char* program;
        const char* title;
    } cases[] = {{"ASE2HEAT.EXE", "Ase2heat"},
                 {"ase2heat.exe", "ase2heat"},
                 {"ase2heat", "ase2heat"},
                 {"My.Tool.exe", "My"},
                 {"", ""}};
    // The cases cover a name without a full stop, which is kept whole, one with several, which is
    // cut at the first, and an empty one.
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationTitle(c.program), c.title) << c.program;
    }
}

}  // namespace
}  // namespace ase2heat::ui
