#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export_fill.hpp"
#include "export_follower.hpp"

namespace ase2heat::ui {

class CommandWindow;

// What the window says, within its layout, about the file it follows.
inline constexpr char kExportChangedNotice[] = "The file has changed: F5 takes the new lines";
inline constexpr char kChosenShapesGoneNotice[] = "None of the chosen shapes is in the file now";
inline constexpr char kShapesGoneNotice[] = "No longer in the file: ";
inline constexpr char kExportUnreadNotice[] = "The new export could not be read: ";
inline constexpr char kStillWrittenNotice[] = "The file keeps changing: F5 takes it as it is";

// The modder's loop, for the window's life, written once for both windows:
// the file the box was last converted from is followed (ExportFollower),
// and each new export that settles fills the box as its conversion did; the
// choice Shapes... last made for each file, by names; the name Save As
// last wrote, for Save. Nothing of it is stored anywhere.
//
// A front end owns one, gives it to the commands (CommandWindow::Loop),
// and when notify is called (on the follower's thread) has its own thread
// run TakeFollowedExport.
class ExportLoop {
  public:
    explicit ExportLoop(ExportFollower::Notify notify) : follower_(std::move(notify)) {}

    // For tests: how long a file must hold still, and how often it is
    // looked at, from the next file followed on.
    void SetTiming(FollowTiming timing) { timing_ = timing; }
    // How a new export's lines go into the box (tests slow it down).
    void SetPacing(FillPacing pacing) { pacing_ = pacing; }
    const FillPacing& pacing() const { return pacing_; }

    // The box has just been filled from path with chosen (nothing: the
    // whole file): path is followed from now. looked is how the file
    // looked while it was read, or nothing when it changed meanwhile.
    void Converted(const std::string& path, ChosenNames chosen, std::optional<FileLook> looked);
    // The box no longer holds a file's lines: nothing is followed, and a
    // fill under way is dropped without a word to the window (which is
    // going, or has had its fill abandoned: AbandonFill).
    void Forget();

    const std::string& followed() const { return followed_; }
    const ChosenNames& following() const { return chosen_; }

    // The choice Shapes... last made for path, by names, if any; set when
    // the chooser takes some of the shapes (nothing: it took them all).
    const std::vector<std::string>* ChoiceFor(const std::string& path) const;
    void Chose(const std::string& path, ChosenNames names);

    // The name Save As last wrote (".txt" added), for Save.
    const std::optional<std::string>& saved() const { return saved_; }
    void Saved(std::string name) { saved_ = std::move(name); }

    // A new export no longer has some of the names followed: the rest
    // are followed, and are the file's choice.
    void NamesGone(ChosenNames kept);

    ExportFollower& follower() { return follower_; }

    // The new export going into the box a piece at a time, if one is.
    std::optional<ExportFill>& fill() { return fill_; }
    // Whether the window has been asked to continue the fill
    // (CommandWindow::ContinueLater) and has not yet: one request at a
    // time, which continues whichever fill is under way by then.
    bool continuing = false;

  private:
    FollowTiming timing_;
    FillPacing pacing_;
    std::optional<ExportFill> fill_;
    std::string followed_;
    ChosenNames chosen_;
    std::map<std::string, std::vector<std::string>> choices_;
    std::optional<std::string> saved_;
    // Last: its thread ends before the rest goes.
    ExportFollower follower_;
};

// How the file at path looked while a command read it: before, when it
// still looks so, else nothing (it changed while read).
std::optional<FileLook> LookedWhileRead(const std::string& path, const FileLook& before);

// The follower has a conversion waiting: the box gets its lines and count,
// in the view the preview has, unless the box was edited since it was last
// filled; then the box is kept and the window says how to take them (F5).
// A read error, or chosen names gone, are said the same way, never in a
// modal box: nobody asked for this conversion. The lines go in a piece at
// a time (ExportFill, at the loop's pacing), so the window answers its
// user meanwhile; a newer export abandons an older one's fill.
void TakeFollowedExport(CommandWindow& window);

// The window's call back (CommandWindow::ContinueLater): the next piece of
// the fill under way, if any.
void ContinueFill(CommandWindow& window);
// A command that fills the box or reads it whole: the fill under way, if
// any, ends now, where it is (AbandonFill: the command fills the box
// anew) or with the rest of its lines in the box (FinishFill: so that
// Save never writes part of an export as if it were all).
void AbandonFill(CommandWindow& window);
void FinishFill(CommandWindow& window);

// F5: converts the followed file again now, the shapes it was converted
// with, into the box as a new export fills it; read errors are reported as
// Browse reports them, and the box keeps its lines. Nothing followed: F5
// does nothing.
void ConvertAgain(CommandWindow& window);

// Ctrl+S: writes the box's text again to the file Save As last wrote,
// replaced as Save As replaces it; before any Save As, it is Save As.
void Save(CommandWindow& window);

}  // namespace ase2heat::ui
