#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_loop.hpp"
#include "line_shapes.hpp"
#include "shape_listing.hpp"

namespace ase2heat::ui {

// How the box is filled: from a file chosen, dropped or named (the preview
// fits its shape whole), or from the same file written again (the preview
// keeps its view).
enum class BoxFill { kNewFile, kSameFile };

// How lines go into the box: at once, in a command the user runs to its
// end (a wait cursor shows); or in pieces across the window's events, as a
// new export nobody asked for fills it (ExportFill): then the box is
// read-only until FinishAppending, so that nothing the user types is lost
// to the lines still coming or mixed into them.
enum class Appending { kAtOnce, kInPieces };

// What the window's two commands need of a window. Each toolkit's window
// implements it with its own widgets; the commands themselves, written once
// below, are the same on every system. File names are the system's own
// bytes (UTF-8 on Windows).
class CommandWindow {
  public:
    virtual ~CommandWindow() = default;

    // The open and save dialogs: the chosen name, or nothing when cancelled.
    virtual std::optional<std::string> ChooseInputFile() = 0;
    virtual std::optional<std::string> ChooseOutputFile() = 0;

    // The output box. Lines come without their line end, between
    // BeginAppending and FinishAppending (which is called however the
    // conversion ends), so a window can show them in large pieces.
    virtual void ClearBox(BoxFill fill) = 0;
    virtual void BeginAppending(Appending appending) = 0;
    virtual void AppendLine(std::string_view line) = 0;
    virtual void FinishAppending() = 0;
    // In pieces, after each piece but the last: the lines appended so far
    // go into the box, to be drawn while the window handles its events,
    // and the view and caret stay where the user has them.
    virtual void ShowAppended() {}
    // In pieces: ContinueFill is to be called once pause has passed and
    // the events waiting meanwhile are handled; never from within this.
    virtual void ContinueLater(std::chrono::milliseconds pause) = 0;
    // The box's text as bytes, every line break as CR LF. Throws
    // NotSingleByteError for a character no byte stands for.
    virtual std::string BoxBytes() = 0;
    // Whether the user has edited the box since it was last filled (a
    // window clears its modified mark in FinishAppending).
    virtual bool BoxEdited() { return false; }
    // The line the window says how its followed file stands on, within
    // its layout; the empty text hides it.
    virtual void ShowNotice(const std::string& /*text*/) {}
    // The loop the window follows its file with, if it has one.
    virtual ExportLoop* Loop() { return nullptr; }

    // The count display.
    virtual void ShowCount(std::uint64_t count) = 0;
    // The note beside the count (CountNote), shown with every count: a
    // count of 0 says there why, and needs no box to be closed.
    virtual void ShowCountNote(const std::string& note) = 0;

    // The standard error report: a modal box with the error icon and OK,
    // captioned with the application title, showing text.
    virtual void ShowErrorReport(const std::string& text) = 0;

    // Browse, a drop or a new export has filled the box from the file at
    // path, or has failed to (the box keeps the lines converted before the
    // error). A window that offers Shapes... learns here which file its
    // chooser lists and its rows (ConvertedFile), read with the lines: the
    // file is not opened again for them, so nothing of the window's holds
    // it open once its lines are in the box. By default nothing happens.
    virtual void FileConverted(const std::string& /*path*/, std::vector<ShapeRow> /*rows*/) {}
    // Browse, a drop or Shapes... has filled the box: which shape object
    // each line came from, for the preview (called before FileConverted).
    virtual void ShapesConverted(shape::LineShapes /*shapes*/) {}
    virtual void ConversionFailed() {}
};

// The note beside a count of count vertex lines, from shape_objects shape
// objects: for a modder who exported the wrong objects, a count of 0 says
// whether the file holds no shape objects at all (a scene of meshes, a
// picture, an empty file) or shape objects without vertex lines. Empty for
// any other count. Short, to fit beside the count.
std::string CountNote(std::uint64_t count, std::uint64_t shape_objects);

// Empties the box (as fill says) and fills it with the lines convert hands
// its sink, then shows their count and its note, from the shape objects
// shape_objects gives once convert has run; the lines before a read error
// stay.
// A new export's fill under way is abandoned: the command's lines win.
template <typename Convert, typename ShapeObjects>
void FillBox(CommandWindow& window, BoxFill fill, Convert&& convert, ShapeObjects&& shape_objects) {
    AbandonFill(window);
    window.ClearBox(fill);
    window.BeginAppending(Appending::kAtOnce);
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

// Browse: asks for an ASE file, empties the box, converts the file into it
// line by line and shows the count. When the file cannot be opened or read,
// the box keeps the lines converted so far and the count stays as it was.
void Browse(CommandWindow& window);

// Browse after its dialog, as a file dropped on the window also runs it.
// Tells the window how it went (FileConverted, ConversionFailed).
void ConvertIntoBox(CommandWindow& window, const std::string& path);

// Shapes... after its chooser: converts into the box, as ConvertIntoBox
// converts the whole file, only the vertex lines of the shape objects at
// places (ShapeChooser::ChosenPlaces), read again from path. listed are the
// rows the chooser listed (ConvertedFile::rows): a file written again
// since, whose shape at a chosen place bears another name or is gone, is
// reported as a read error is, and no other shape is converted as chosen.
void ConvertChosenIntoBox(CommandWindow& window, const std::string& path,
                          std::vector<std::uint64_t> places, const std::vector<ShapeRow>& listed);

// Files dropped on the window: one is converted as Browse converts the file
// it is given, run as a click runs a command; a drop of several changes
// nothing.
void DropFiles(CommandWindow& window, const std::vector<std::string>& paths);

// Save As: asks for a name and writes the box's text, byte for byte, to
// that name with ".txt" added, whatever the name already ends in. The old
// file is replaced only once every byte is written. The name written is
// the one Save writes again.
void SaveAs(CommandWindow& window);

// The window's command line, its arguments after the program's name: a
// file named there (as "Open with", a double-click on an associated file
// or a drop on the program's icon name it) is converted as Browse converts
// a chosen file; more than one is reported, since the window shows one.
void OpenFromCommandLine(CommandWindow& window, const std::vector<std::string>& arguments);

// Runs a command as a click does: whatever it throws is shown in the
// standard error report, and the window carries on.
void RunCommand(CommandWindow& window, const std::function<void(CommandWindow&)>& command);

}  // namespace ase2heat::ui
