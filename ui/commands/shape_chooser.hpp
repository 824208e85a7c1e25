#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shape_listing.hpp"
#include "shown_name.hpp"

namespace ase2heat::ui {

// The chooser's captions, the same in both windows: the box's menu item
// that opens it, its title, and its controls.
inline constexpr char kChooserMenuItem[] = "Shapes...";
inline constexpr char kChooserTitle[] = "Shapes";
inline constexpr char kChooserFilterLabel[] = "Filter:";
inline constexpr char kChooserSelectAll[] = "Select all";
inline constexpr char kChooserSelectNone[] = "Select none";
inline constexpr char kChooserOk[] = "OK";
inline constexpr char kChooserCancel[] = "Cancel";

// The rows of a file's shape objects, as its reading gave them: shared by
// the file (ConvertedFile) and each opening of its chooser, since a copy of
// a million rows at each opening would keep the window waiting.
using ShapeRows = std::shared_ptr<const std::vector<ShapeRow>>;

// What the Shapes... chooser does, written once for both windows: it lists
// the shape objects of the file last converted, one row each with its
// name, groups, splines, vertex lines and closed splines, all checked at
// first, or as last chosen for the file. A filter narrows the rows shown
// as it is typed; Select all and Select none check or uncheck the rows
// shown; OK takes the checked rows shown, and no row the filter hides, so
// that what is converted is what the user sees chosen. Checks are kept
// while the filter changes. A front end shows VisibleCount() rows from a
// model or virtual list, so that a file of any number of shapes opens at
// once.
class ShapeChooser {
  public:
    enum class Column { kName, kGroups, kSplines, kVertices, kClosed };
    static constexpr int kColumnCount = 5;

    // With checked_names, only the rows bearing one of them are checked
    // at first: the choice last made for the file (ExportLoop::ChoiceFor),
    // which is what OK took then, the rows checked and shown. The filter
    // opens empty whatever it was then, so every row is shown and the
    // checks are those of the shapes converted. Names that are not UTF-8
    // are shown in other (see AppendShownName), which outlives the chooser.
    explicit ShapeChooser(ShapeRows rows, const std::vector<std::string>* checked_names = nullptr,
                          const CodePage& other = Latin1CodePage());

    static const char* ColumnTitle(Column column);

    // Shows only the rows whose name or groups, as CellText shows them,
    // hold the filter as typed, ASCII case ignored; the empty filter shows
    // every row. A character no shown name holds matches no row. The filter
    // is one line, the field's text up to its first CR or LF: a Win32 field
    // takes only the first line of a paste, and the Qt field keeps a line
    // end pasted with a line copied from another program. Checks are kept.
    void SetTypedFilter(std::u16string_view typed);

    std::size_t VisibleCount() const { return visible_.size(); }
    const ShapeRow& VisibleRow(std::size_t visible) const { return (*rows_)[visible_[visible]]; }
    // A cell's text as the window shows it: a name or groups field as
    // AppendShownName shows it; Closed as "yes" when every spline is
    // closed, "no" when none is, "1 of 2" otherwise, and empty for a shape
    // without splines.
    std::u16string CellText(std::size_t visible, Column column) const;
    bool IsChecked(std::size_t visible) const { return checked_[visible_[visible]]; }
    void SetChecked(std::size_t visible, bool checked);
    void Toggle(std::size_t visible) { SetChecked(visible, !IsChecked(visible)); }
    void SelectAll() { CheckVisible(true); }
    void SelectNone() { CheckVisible(false); }

    // How many rows OK takes: those checked and shown.
    std::size_t ChosenCount() const { return chosen_count_; }
    // The line under the list, saying what OK takes: "3 of 17 shapes
    // chosen", or with a filter "1 of 2 shapes chosen, 15 hidden by the
    // filter".
    std::string ChosenLine() const;
    // The places, among the file's shape objects, of the rows OK takes, for
    // ConvertChosenIntoBox.
    std::vector<std::uint64_t> ChosenPlaces() const;

  private:
    void CheckVisible(bool checked);

    ShapeRows rows_;
    const CodePage& other_;
    std::vector<bool> checked_;
    // Indexes into rows_ of the rows shown, in file order.
    std::vector<std::size_t> visible_;
    // How many of those are checked.
    std::size_t chosen_count_ = 0;
};

// The file the box was last filled from by Browse, a drop or a new export,
// and its shape objects: a front end calls Converted after the conversion
// and hands the rows it read (CommandWindow::FileConverted) with RowsRead;
// only rows of the last file converted are taken. Shapes... is offered
// while HasShapes.
class ConvertedFile {
  public:
    // Returns the reading's number, to hand back with its rows.
    std::uint64_t Converted(std::string path);
    // A failed or cancelled conversion: nothing is offered.
    void Forget();
    void RowsRead(std::uint64_t reading, std::vector<ShapeRow> rows);

    bool HasShapes() const { return rows_ != nullptr && !rows_->empty(); }
    const std::string& path() const { return path_; }
    // Only while HasShapes.
    const ShapeRows& rows() const { return rows_; }

  private:
    std::string path_;
    std::uint64_t reading_ = 0;
    ShapeRows rows_;
};

}  // namespace ase2heat::ui
