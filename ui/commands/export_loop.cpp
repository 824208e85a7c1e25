#include "export_loop.hpp"

#include <atomic>
#include <chrono>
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
    fill_.reset();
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

std::string GoneNotice(const std::vector<std::string>& gone) {
    std::string text = kShapesGoneNotice;
    for (std::size_t i = 0; i < gone.size(); ++i) {
        text += (i == 0 ? "" : ", ") + gone[i];
    }
    return text;
}

// The notice says text now and, when a fill is under way, once it ends.
void Say(CommandWindow& window, ExportLoop& loop, const std::string& text) {
    window.ShowNotice(text);
    if (loop.fill()) {
        loop.fill()->SayAtEnd(text);
    }
}

// Chosen names the file no longer has are dropped from the choice, and
// the notice to show once the box is filled says which (empty: none);
// nothing when none of the chosen shapes is left to convert, which is
// said now.
std::optional<std::string> DropGoneNames(CommandWindow& window, ExportLoop& loop,
                                         const FollowedExport& converted) {
    if (!converted.chosen) {
        return std::string();
    }
    if (converted.chosen->empty() && !converted.gone.empty()) {
        Say(window, loop, kChosenShapesGoneNotice);
        return std::nullopt;
    }
    if (!converted.gone.empty()) {
        loop.NamesGone(converted.chosen);
        return GoneNotice(converted.gone);
    }
    return std::string();
}

// The window is to continue loop's fill, unless it already is to.
void AskToContinue(CommandWindow& window, ExportLoop& loop, const FillPacing& pacing) {
    if (!loop.continuing) {
        loop.continuing = true;
        window.ContinueLater(pacing.pause);
    }
}

// The next piece of loop's fill; the fill is gone once it is finished, or
// has failed (as a conversion's lines before an error, its lines stay).
void FillPiece(CommandWindow& window, ExportLoop& loop, const FillPacing& pacing) {
    std::optional<ExportFill>& fill = loop.fill();
    bool finished = false;
    try {
        finished = fill->Piece(window, pacing);
    } catch (...) {
        fill->Abandon(window);
        fill.reset();
        throw;
    }
    if (finished) {
        fill.reset();
    } else {
        AskToContinue(window, loop, pacing);
    }
}

// converted's lines into the box, replacing a fill under way, as the
// window continues: emptying a box of millions of lines takes a piece's
// time of its own.
void StartFill(CommandWindow& window, ExportLoop& loop, FollowedExport converted,
               std::string notice) {
    AbandonFill(window);
    loop.fill().emplace(std::move(converted), std::move(notice));
    loop.fill()->Begin(window, true);
    AskToContinue(window, loop, loop.pacing());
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
            Say(target, *loop, kStillWrittenNotice);
            return;
        }
        if (!converted->error.empty()) {
            Say(target, *loop, kExportUnreadNotice + converted->error);
            return;
        }
        // A box being filled is read-only: it holds no edit, only part of
        // an older export, which the newer replaces.
        if (!loop->fill() && target.BoxEdited()) {
            target.ShowNotice(kExportChangedNotice);
            return;
        }
        // The notice as it was stays until the box is filled.
        std::optional<std::string> notice = DropGoneNames(target, *loop, *converted);
        if (!notice) {
            return;
        }
        StartFill(target, *loop, std::move(*converted), std::move(*notice));
    });
}

void ContinueFill(CommandWindow& window) {
    RunCommand(window, [](CommandWindow& target) {
        ExportLoop* loop = target.Loop();
        if (loop == nullptr) {
            return;
        }
        loop->continuing = false;
        if (loop->fill()) {
            FillPiece(target, *loop, loop->pacing());
        }
    });
}

void AbandonFill(CommandWindow& window) {
    ExportLoop* loop = window.Loop();
    if (loop == nullptr || !loop->fill()) {
        return;
    }
    loop->fill()->Abandon(window);
    loop->fill().reset();
}

void FinishFill(CommandWindow& window) {
    ExportLoop* loop = window.Loop();
    if (loop == nullptr || !loop->fill()) {
        return;
    }
    FillPiece(window, *loop, kWholeFill);
}

void ConvertAgain(CommandWindow& window) {
    ExportLoop* loop = window.Loop();
    if (loop == nullptr || loop->followed().empty()) {
        return;
    }
    const std::atomic<bool> never{false};
    const FileLook before = LookAtFile(loop->followed());
    // Read before a fill under way is abandoned: a file that cannot be
    // read leaves the box as it is, and filling.
    std::optional<FollowedExport> converted =
        ConvertFollowed(loop->followed(), loop->following(), never);
    window.ShowNotice({});
    std::optional<std::string> notice = DropGoneNames(window, *loop, *converted);
    if (!notice) {
        return;
    }
    const std::string path = converted->path;
    const ChosenNames chosen = converted->chosen;
    // A command the user runs: at once, to its end.
    AbandonFill(window);
    loop->fill().emplace(std::move(*converted), std::move(*notice));
    loop->fill()->Begin(window, false);
    FillPiece(window, *loop, kWholeFill);
    loop->Converted(path, chosen, LookedWhileRead(path, before));
}

void Save(CommandWindow& window) {
    ExportLoop* loop = window.Loop();
    if (loop == nullptr || !loop->saved()) {
        SaveAs(window);
        return;
    }
    FinishFill(window);
    const std::string bytes = window.BoxBytes();
    OutputFile file = OutputFile::Open(*loop->saved());
    file.Write(bytes);
    file.Commit();
}

}  // namespace ase2heat::ui
