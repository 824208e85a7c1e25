#include "export_loop.hpp"

#include <atomic>
#include <string_view>
#include <utility>

#include "file_watch.hpp"
#include "output_file.hpp"
#include "window_commands.hpp"

namespace ase2heat::ui {

void ExportLoop::Converted(const std::string& path, ChosenNames chosen,
                           std::optional<FileLook> looked) {
    followed_ = path;
    chosen_ = chosen;
    follower_.Follow(path, std::move(chosen), timing_, looked);
}

void ExportLoop::Forget() {
    follower_.Stop();
    followed_.clear();
    chosen_.reset();
}

void ExportLoop::NamesGone(ChosenNames kept) {
    chosen_ = kept;
    Chose(followed_, std::move(kept));
}

std::optional<FileLook> LookedWhileRead(const std::string& path, const FileLook& before) {
    if (before.state != FileLook::State::kPresent || LookAtFile(path) != before) {
        return std::nullopt;
    }
    return before;
}

const std::vector<std::string>* ExportLoop::ChoiceFor(const std::string& path) const {
    const auto found = choices_.find(path);
    return found == choices_.end() ? nullptr : &found->second;
}

void ExportLoop::Chose(const std::string& path, ChosenNames names) {
    if (names) {
        choices_[path] = std::move(*names);
    } else {
        choices_.erase(path);
    }
}

namespace {

// The box gets converted's lines and count, in the preview's view: the
// same file, written again; and its shapes' table, as Browse gives it.
void FillFromExport(CommandWindow& window, FollowedExport& converted) {
    FillBox(
        window, BoxFill::kSameFile,
        [&converted](auto append) {
            std::string_view lines = converted.lines;
            while (!lines.empty()) {
                const std::size_t end = lines.find('\n');
                append(lines.substr(0, end));
                lines.remove_prefix(end + 1);
            }
            return converted.count;
        },
        [&converted] { return converted.shape_objects; });
    if (converted.shapes) {
        window.ShapesConverted(std::move(*converted.shapes));
    }
    // Its shapes, for Shapes..., as the conversion read them.
    window.FileConverted(converted.path, std::move(converted.rows));
}

std::string GoneNotice(const std::vector<std::string>& gone) {
    std::string text = kShapesGoneNotice;
    for (std::size_t i = 0; i < gone.size(); ++i) {
        text += (i == 0 ? "" : ", ") + gone[i];
    }
    return text;
}

// Chosen names the file no longer has are dropped from the choice, and
// said; true when some chosen shapes are left to convert.
bool DropGoneNames(CommandWindow& window, ExportLoop& loop, const FollowedExport& converted) {
    if (!converted.chosen) {
        return true;
    }
    if (converted.chosen->empty() && !converted.gone.empty()) {
        window.ShowNotice(kChosenShapesGoneNotice);
        return false;
    }
    if (!converted.gone.empty()) {
        loop.NamesGone(converted.chosen);
        window.ShowNotice(GoneNotice(converted.gone));
    }
    return true;
}

}  // namespace

void TakeFollowedExport(CommandWindow& window) {
    RunCommand(window, [](CommandWindow& target) {
        ExportLoop* loop = target.Loop();
        if (loop == nullptr) {
            return;
        }
        std::optional<FollowedExport> converted = loop->follower().Take();
        if (!converted || converted->path != loop->followed()) {
            return;
        }
        if (converted->still_written) {
            target.ShowNotice(kStillWrittenNotice);
            return;
        }
        if (!converted->error.empty()) {
            target.ShowNotice(kExportUnreadNotice + converted->error);
            return;
        }
        if (target.BoxEdited()) {
            target.ShowNotice(kExportChangedNotice);
            return;
        }
        target.ShowNotice({});
        if (!DropGoneNames(target, *loop, *converted)) {
            return;
        }
        FillFromExport(target, *converted);
    });
}

void ConvertAgain(CommandWindow& window) {
    ExportLoop* loop = window.Loop();
    if (loop == nullptr || loop->followed().empty()) {
        return;
    }
    const std::atomic<bool> never{false};
    const FileLook before = LookAtFile(loop->followed());
    std::optional<FollowedExport> converted =
        ConvertFollowed(loop->followed(), loop->following(), never);
    window.ShowNotice({});
    if (!DropGoneNames(window, *loop, *converted)) {
        return;
    }
    FillFromExport(window, *converted);
    loop->Converted(converted->path, converted->chosen, LookedWhileRead(converted->path, before));
}

void Save(CommandWindow& window) {
    ExportLoop* loop = window.Loop();
    if (loop == nullptr || !loop->saved()) {
        SaveAs(window);
        return;
    }
    const std::string bytes = window.BoxBytes();
    OutputFile file = OutputFile::Open(*loop->saved());
    file.Write(bytes);
    file.Commit();
}

}  // namespace ase2heat::ui
