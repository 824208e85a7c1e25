#include "window_commands.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "convert_ase_file.hpp"
#include "error_report.hpp"
#include "file_source.hpp"
#include "output_file.hpp"
#include "shape_spans.hpp"
#include "stack_file.hpp"

namespace ase2heat::ui {

void Browse(CommandWindow& window) {
    if (const std::optional<std::string> path = window.ChooseInputFile()) {
        ConvertIntoBox(window, *path);
    }
}

namespace {

// Empties the box and fills it with the lines convert hands its sink, then
// shows their count and its note, from the shape objects shape_objects
// gives once convert has run; the lines before a read error stay.
template <typename Convert, typename ShapeObjects>
void FillBox(CommandWindow& window, Convert&& convert, ShapeObjects&& shape_objects) {
    window.ClearBox();
    window.BeginAppending();
    std::uint64_t count = 0;
    try {
        count = convert([&window](std::string_view line) { window.AppendLine(line); });
    } catch (...) {
        // Lines converted before a read error stay in the box.
        window.FinishAppending();
        throw;
    }
    window.FinishAppending();
    window.ShowCount(count);
    window.ShowCountNote(CountNote(count, shape_objects()));
}

// The events of a conversion passed on to the recorder of the preview's
// shapes, with the shape objects counted on the way: a count of 0 then
// says why without reading the file again.
class ShapeObjectCounter final : public ShapeSpanEvents {
  public:
    explicit ShapeObjectCounter(ShapeSpanEvents& next) : next_(next) {}
    void SpanStarts(std::uint64_t first_line, std::optional<std::uint64_t> ordinal,
                    const OpenGroups& groups) override {
        next_.SpanStarts(first_line, ordinal, groups);
    }
    void ShapeClosed(const ShapeFacts& shape, const OpenGroups& groups) override {
        ++shape_objects_;
        next_.ShapeClosed(shape, groups);
    }
    std::uint64_t shape_objects() const { return shape_objects_; }

  private:
    ShapeSpanEvents& next_;
    std::uint64_t shape_objects_ = 0;
};

// The names listed at places, in their order: rows are listed as their
// shapes close, so a shape inside another comes before it.
std::vector<std::string> ListedNames(const std::vector<std::uint64_t>& places,
                                     const std::vector<ShapeRow>& listed) {
    std::vector<const ShapeRow*> by_place;
    by_place.reserve(listed.size());
    for (const ShapeRow& row : listed) {
        by_place.push_back(&row);
    }
    const auto earlier = [](const ShapeRow* a, const ShapeRow* b) {
        return a->ordinal < b->ordinal;
    };
    std::sort(by_place.begin(), by_place.end(), earlier);
    std::vector<std::string> names;
    names.reserve(places.size());
    for (const std::uint64_t place : places) {
        ShapeRow wanted;
        wanted.ordinal = place;
        const auto found = std::lower_bound(by_place.begin(), by_place.end(), &wanted, earlier);
        if (found == by_place.end() || (*found)->ordinal != place) {
            throw std::invalid_argument("a place the chooser did not list");
        }
        names.push_back((*found)->name);
    }
    return names;
}

}  // namespace

std::string CountNote(std::uint64_t count, std::uint64_t shape_objects) {
    if (count != 0) {
        return "";
    }
    return shape_objects == 0 ? "No shape objects" : "Shapes: no vertex lines";
}

void ConvertIntoBox(CommandWindow& window, const std::string& path) {
    shape::LineShapesRecorder shapes;
    ShapeObjectCounter counted(shapes);
    std::uint64_t lines = 0;
    try {
        FillBox(
            window,
            [&](OutputLineSink sink) {
                FileSource source(path);
                return lines = ConvertTellingShapes(source, sink, counted, false,
                                                    StackInTemporaryFile());
            },
            [&counted] { return counted.shape_objects(); });
    } catch (...) {
        window.ConversionFailed();
        throw;
    }
    window.ShapesConverted(shapes.Take(lines));
    window.FileConverted(path);
}

void ConvertChosenIntoBox(CommandWindow& window, const std::string& path,
                          std::vector<std::uint64_t> places, const std::vector<ShapeRow>& listed) {
    ShapeChoice choice = ShapeChoice::ByPlaces(places, ListedNames(places, listed));
    try {
        // Every shape chosen was found, or the conversion failed.
        FillBox(
            window,
            [&](OutputLineSink sink) { return ConvertChosenShapesOfFile(path, choice, sink); },
            [&places] { return static_cast<std::uint64_t>(places.size()); });
    } catch (...) {
        // The box no longer holds the file's lines, and the file could not
        // be read: its shapes are no longer offered.
        window.ConversionFailed();
        throw;
    }
}

void SaveAs(CommandWindow& window) {
    const std::optional<std::string> chosen = window.ChooseOutputFile();
    if (!chosen) {
        return;
    }
    const std::string bytes = window.BoxBytes();
    OutputFile file = OutputFile::Open(*chosen + ".txt");
    file.Write(bytes);
    file.Commit();
}

void RunCommand(CommandWindow& window, const std::function<void(CommandWindow&)>& command) {
    try {
        command(window);
    } catch (const std::bad_alloc&) {
        window.ShowErrorReport(ErrorReportText("Out of memory"));
    } catch (const std::exception& error) {
        window.ShowErrorReport(ErrorReportText(error.what()));
    }
}

void DropFiles(CommandWindow& window, const std::vector<std::string>& paths) {
    if (paths.size() != 1) {
        return;
    }
    RunCommand(window, [&paths](CommandWindow& target) { ConvertIntoBox(target, paths.front()); });
}

}  // namespace ase2heat::ui
