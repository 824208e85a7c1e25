#include "export_follower.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <set>
#include <utility>

#include "convert_ase.hpp"
#include "file_error.hpp"
#include "file_settling.hpp"
#include "file_source.hpp"
#include "file_watch.hpp"
#include "giving_up_source.hpp"
#include "held_output.hpp"
#include "native_file.hpp"
#include "shape_object_counter.hpp"
#include "shape_rows_reader.hpp"
#include "shape_selection.hpp"
#include "shape_spans.hpp"
#include "stack_file.hpp"

namespace ase2heat::ui {

namespace {

// Only a regular file is an export: a folder, a FIFO or a device put at
// the name is never read by following (a FIFO would read as empty, and
// empty the box). The name is UTF-8 on Windows.
bool IsRegularFile(const std::string& path) {
    std::error_code unknown;
    return std::filesystem::is_regular_file(
        std::filesystem::path(std::u8string(path.begin(), path.end())), unknown);
}

// The chosen shapes' places among the file's rows, in file order, with the
// name at each; the chosen names no row bears go to gone.
struct PlacedNames {
    std::vector<std::uint64_t> places;
    std::vector<std::string> names;
};
PlacedNames PlacesOfNames(const std::vector<ShapeRow>& rows, const std::vector<std::string>& chosen,
                          std::vector<std::string>& kept, std::vector<std::string>& gone) {
    const std::set<std::string> wanted(chosen.begin(), chosen.end());
    std::vector<const ShapeRow*> in_order;
    for (const ShapeRow& row : rows) {
        if (wanted.contains(row.name)) {
            in_order.push_back(&row);
        }
    }
    std::sort(in_order.begin(), in_order.end(),
              [](const ShapeRow* a, const ShapeRow* b) { return a->place < b->place; });
    PlacedNames placed;
    std::set<std::string> found;
    for (const ShapeRow* row : in_order) {
        placed.places.push_back(row->place);
        found.insert(row->name);
        placed.names.push_back(row->name);
    }
    for (const std::string& name : chosen) {
        (found.contains(name) ? kept : gone).push_back(name);
    }
    return placed;
}

// The followed file, opened: only a regular file, checked on what was
// opened, since anything may have taken the name since it was looked at.
FileSource OpenExport(const std::string& path) {
    FileSource file(path);
    file.RequireRegularFile();
    return file;
}

}  // namespace

std::optional<FollowedExport> ConvertFollowed(const std::string& path, const ChosenNames& chosen,
                                              const std::atomic<bool>& given_up) {
    FollowedExport result;
    result.path = path;
    const auto take = [&result](std::string_view line) {
        result.lines.append(line);
        result.lines.push_back('\n');
    };
    try {
        if (!chosen) {
            FileSource file = OpenExport(path);
            GivingUpSource source(file, given_up);
            ShapesTold told = ConvertTellingShapesCounted(source, take);
            result.count = told.count;
            result.shapes = std::move(told.shapes);
            result.shape_objects = told.shape_objects;
            result.rows = std::move(told.rows);
            return result;
        }
        std::optional<std::vector<ShapeRow>> rows;
        {
            FileSource file = OpenExport(path);
            rows = ReadShapeRowsUnlessGivenUp(file, given_up);
        }
        if (!rows) {
            return std::nullopt;
        }
        result.chosen.emplace();
        result.rows = std::move(*rows);
        PlacedNames placed = PlacesOfNames(result.rows, *chosen, *result.chosen, result.gone);
        if (placed.places.empty()) {
            return result;  // none chosen, or none left: nothing to convert
        }
        result.shape_objects = placed.places.size();
        ShapeChoice choice = ShapeChoice::ByPlaces(placed.places, std::move(placed.names));
        FileSource file = OpenExport(path);
        GivingUpSource source(file, given_up);
        // The chosen shapes drawn in their colours, as after Shapes...'s OK.
        shape::LineShapesRecorder shapes;
        result.count = ConvertChosenShapes(source, choice, take, AseLineReader::kDefaultReadSize,
                                           MakeHeldLineSpill, StackInTemporaryFile(), &shapes);
        result.shapes = shapes.Take(result.count);
    } catch (const GivenUp&) {
        return std::nullopt;
    }
    return result;
}

void ExportFollower::Follow(std::string path, ChosenNames chosen, FollowTiming timing,
                            std::optional<FileLook> converted) {
    Stop();
    {
        const std::lock_guard lock(mutex_);
        waiting_.reset();
    }
    stopped_.store(false);
    thread_ = native::StartThreadWithoutSignals(
        [this, path = std::move(path), chosen = std::move(chosen), timing, converted]() mutable {
            Run(path, std::move(chosen), timing, converted);
        });
}

void ExportFollower::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::optional<FollowedExport> ExportFollower::Take() {
    const std::lock_guard lock(mutex_);
    std::optional<FollowedExport> taken = std::move(waiting_);
    waiting_.reset();
    return taken;
}

void ExportFollower::TellStillWritten(const std::string& path) {
    {
        const std::lock_guard lock(mutex_);
        if (waiting_ && !waiting_->still_written) {
            return;
        }
        waiting_.emplace();
        waiting_->path = path;
        waiting_->still_written = true;
    }
    notify_();
}

bool ExportFollower::Sleep(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, wait, [this] { return stopped_.load(); });
}

void ExportFollower::Run(const std::string& path, ChosenNames chosen, FollowTiming timing,
                         const std::optional<FileLook>& converted) {
    using Clock = FileSettling::Clock;
    FileSettling settling(timing.settling);
    if (converted) {
        // The export in the box is not converted again until it changes.
        settling.Look(*converted, Clock::now());
        settling.Read(*converted, *converted, Clock::now());
    }
    // Since when a new export has gone on changing without once settling,
    // and whether that was said (once, until an export is handled).
    std::optional<Clock::time_point> changing_since;
    bool told = false;
    while (Sleep(timing.polling)) {
        const Clock::time_point now = Clock::now();
        settling.Look(LookAtFileAgain(path, settling.Current()), now);
        if (!settling.Changed()) {
            changing_since.reset();
            told = false;
        } else if (settling.Settled(now)) {
            changing_since.reset();
        } else if (!changing_since) {
            changing_since = now;
        } else if (!told && now - *changing_since >=
                                timing.settling * FollowTiming::kStillWrittenSettlings) {
            TellStillWritten(path);
            told = true;
        }
        if (!settling.ReadNow(Clock::now()) || !IsRegularFile(path)) {
            continue;
        }
        const FileLook before = LookAtFile(path);
        std::optional<FollowedExport> result;
        const auto unread = [&result, &path](std::string error) {
            result.emplace();
            result->path = path;
            result->error = std::move(error);
        };
        try {
            result = ConvertFollowed(path, chosen, stopped_);
        } catch (const FileError& error) {
            if (IsHeldByWriter(error.code())) {
                // Still being written: followed as busy until its writer
                // lets go, and said as one that never holds still is.
                settling.Look({.state = FileLook::State::kBusy}, Clock::now());
                continue;
            }
            unread(error.what());
        } catch (const std::bad_alloc&) {
            unread("Out of memory");
        } catch (const std::exception& error) {
            unread(error.what());
        }
        if (!result) {
            return;  // stopped
        }
        if (!settling.Read(before, LookAtFile(path), Clock::now())) {
            continue;  // written again while read: read once it settles again
        }
        if (result->chosen && !result->chosen->empty()) {
            chosen = result->chosen;  // a name gone is dropped (and said once)
        }
        {
            const std::lock_guard lock(mutex_);
            waiting_ = std::move(result);
        }
        notify_();
    }
}

}  // namespace ase2heat::ui
