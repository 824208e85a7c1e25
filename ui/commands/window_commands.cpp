#include "window_commands.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "convert_ase_file.hpp"
#include "error_report.hpp"
#include "file_source.hpp"
#include "file_watch.hpp"
#include "output_file.hpp"
#include "shape_object_counter.hpp"
#include "stack_file.hpp"

namespace ase2heat::ui {

void Browse(CommandWindow& window) {
    if (const std::optional<std::string> path = window.ChooseInputFile()) {
        ConvertIntoBox(window, *path);
    }
}

namespace {

// The names listed at places, in their order: rows are listed as their
// shapes close, so a shape inside another comes before it.
std::vector<std::string> ListedNames(const std::vector<std::uint64_t>& places,
                                     const std::vector<ShapeRow>& listed) {
    std::vector<const ShapeRow*> by_place;
    by_place.reserve(listed.size());
    for (const ShapeRow& row : listed) {
        by_place.push_back(&row);
    }
    const auto earlier = [](const ShapeRow* a, const ShapeRow* b) { return a->place < b->place; };
    std::sort(by_place.begin(), by_place.end(), earlier);
    std::vector<std::string> names;
    names.reserve(places.size());
    for (const std::uint64_t place : places) {
        ShapeRow wanted;
        wanted.place = place;
        const auto found = std::lower_bound(by_place.begin(), by_place.end(), &wanted, earlier);
        if (found == by_place.end() || (*found)->place != place) {
            throw std::invalid_argument("a place the chooser did not list");
        }
        names.push_back((*found)->name);
    }
    return names;
}

// The box holds path's lines (with chosen), read while the file looked
// as before says, to follow; or, with no path, no file's. The file is
// looked at again here, in the command that read it: a look is no slower
// than the read just made.
void Follow(CommandWindow& window, const std::string* path, const FileLook& before = {},
            ChosenNames chosen = std::nullopt) {
    window.ShowNotice({});
    ExportLoop* loop = window.Loop();
    if (loop == nullptr) {
        return;
    }
    if (path == nullptr) {
        loop->Forget();
        return;
    }
    loop->Converted(*path, std::move(chosen), LookedWhileRead(*path, before));
}

}  // namespace

std::string CountNote(std::uint64_t count, std::uint64_t shape_objects) {
    if (count != 0) {
        return "";
    }
    return shape_objects == 0 ? "No shape objects" : "Shapes: no vertex lines";
}

void ConvertIntoBox(CommandWindow& window, const std::string& path) {
    const FileLook before = LookAtFile(path);
    ShapesTold told;
    try {
        FillBox(
            window, BoxFill::kNewFile,
            [&](OutputLineSink sink) {
                FileSource source(path);
                told = ConvertTellingShapesCounted(source, sink);
                return told.count;
            },
            [&told] { return told.shape_objects; });
    } catch (...) {
        window.ConversionFailed();
        Follow(window, nullptr);
        throw;
    }
    window.ShapesConverted(std::move(told.shapes));
    window.FileConverted(path, std::move(told.rows));
    Follow(window, &path, before);
}

void ConvertChosenIntoBox(CommandWindow& window, const std::string& path,
                          std::vector<std::uint64_t> places, const std::vector<ShapeRow>& listed) {
    std::vector<std::string> names = ListedNames(places, listed);
    // Every shape chosen is the whole file, which a new export's new shapes
    // then join.
    const ChosenNames chosen = places.size() == listed.size() ? ChosenNames() : ChosenNames(names);
    ShapeChoice choice = ShapeChoice::ByPlaces(places, std::move(names));
    const FileLook before = LookAtFile(path);
    shape::LineShapesRecorder shapes;
    std::uint64_t lines = 0;
    try {
        // Every shape chosen was found, or the conversion failed.
        FillBox(
            window, BoxFill::kNewFile,
            [&](OutputLineSink sink) {
                return lines = ConvertChosenShapesOfFile(
                           path, choice, sink, native::FifoOpening::kReadAsEmpty, &shapes);
            },
            [&places] { return static_cast<std::uint64_t>(places.size()); });
    } catch (...) {
        // The box no longer holds the file's lines, and the file could not
        // be read: its shapes are no longer offered.
        window.ConversionFailed();
        Follow(window, nullptr);
        throw;
    }
    // The chosen shapes are drawn in their colours, as a whole file's are.
    window.ShapesConverted(shapes.Take(lines));
    if (ExportLoop* loop = window.Loop()) {
        loop->Chose(path, chosen);
    }
    Follow(window, &path, before, chosen);
}

void SaveAs(CommandWindow& window) {
    const std::optional<std::string> chosen = window.ChooseOutputFile();
    if (!chosen) {
        return;
    }
    // A new export still going into the box is saved whole.
    FinishFill(window);
    const std::string bytes = window.BoxBytes();
    const std::string name = *chosen + ".txt";
    OutputFile file = OutputFile::Open(name);
    file.Write(bytes);
    file.Commit();
    if (ExportLoop* loop = window.Loop()) {
        loop->Saved(name);
    }
}

void OpenFromCommandLine(CommandWindow& window, const std::vector<std::string>& arguments) {
    RunCommand(window, [&arguments](CommandWindow& target) {
        if (arguments.size() > 1) {
            throw std::invalid_argument("Only one file can be opened at a time");
        }
        if (arguments.size() == 1) {
            ConvertIntoBox(target, arguments.front());
        }
    });
}

void RunCommand(CommandWindow& window, const std::function<void(CommandWindow&)>& command) {
    try {
        // Has to come before std::exception, its base class, which would otherwise catch it first.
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
    // Capturing by reference is fine because RunCommand calls the lambda before it returns.
    RunCommand(window, [&paths](CommandWindow& target) { ConvertIntoBox(target, paths.front()); });
}

}  // namespace ase2heat::ui
