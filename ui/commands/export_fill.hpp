#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "export_follower.hpp"

namespace ase2heat::ui {

class CommandWindow;

// How a new export's lines go into the box when nobody asked for them: a
// piece at a time on the window's thread, each within budget (the window
// answers its user between pieces, well inside the 100 ms a user waits at
// most), at most lines lines a piece, and pause between pieces (tests slow
// a fill down to act in the middle of it).
struct FillPacing {
    std::chrono::milliseconds budget{15};
    std::size_t lines = std::numeric_limits<std::size_t>::max();
    std::chrono::milliseconds pause{0};
};

// No budget: every line in one piece, for a command the user runs to its
// end.
inline constexpr FillPacing kWholeFill{.budget = std::chrono::milliseconds::max()};

// The box filled with a followed export's lines (FollowedExport::lines),
// from the first piece to the count: Begin empties the box and begins
// appending; each Piece appends the next lines; the last Piece finishes
// appending and shows the count, its note and the notice (hidden when it
// says nothing), and tells the window the export's shapes and file, as a
// Browse of the same file leaves the box. The lines are held once, here,
// and never copied.
class ExportFill {
  public:
    // notice is what the window says once the box is filled (the names a
    // choice lost); empty for nothing, which hides the notice.
    ExportFill(FollowedExport converted, std::string notice)
        : converted_(std::move(converted)), notice_(std::move(notice)) {}

    // in_pieces: as a new export nobody asked for fills the box
    // (Appending::kInPieces), else at once.
    void Begin(CommandWindow& window, bool in_pieces);
    // Appends lines until pacing's budget or line count is spent: true
    // once the box holds them all and the fill is finished.
    bool Piece(CommandWindow& window, const FillPacing& pacing);
    // The fill ends where it is: the lines appended stay, as the lines
    // before a read error stay, and no count is shown.
    void Abandon(CommandWindow& window);

    const std::string& path() const { return converted_.path; }
    // What the window says once the box is filled, instead of what it
    // was to say: the newest word on the file followed.
    void SayAtEnd(std::string notice) { notice_ = std::move(notice); }

  private:
    void Finish(CommandWindow& window);

    FollowedExport converted_;
    std::string notice_;
    // The lines still to append: the end of converted_.lines.
    std::string_view rest_;
};

}  // namespace ase2heat::ui
