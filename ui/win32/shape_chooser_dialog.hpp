#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "shape_chooser.hpp"
#include "shape_listing.hpp"

// The Shapes... chooser: a modal dialog listing rows, one shape object a
// row, each with a check box, all checked at first. The filter field, which
// has the focus as the dialog opens, narrows the rows as it is typed, and
// Down there goes on to the list; Select all and Select none check or
// uncheck the rows shown. In the list Space checks or unchecks the current
// row, as a click on its box does; Enter is OK and Esc is Cancel anywhere.
// OK takes the checked rows shown; with none the box is then emptied. What the
// chooser does is ShapeChooser's; this dialog turns its messages into
// ShapeChooser's calls and shows it. The list is virtual (LVS_OWNERDATA):
// it asks for the rows it draws, so a file of any number of shapes opens
// at once.
//
// Returns the places of the shapes OK takes (ShapeChooser::ChosenPlaces),
// or nothing when cancelled. checked_names: as ShapeChooser takes them.
// changed, if given, is called as the dialog opens and after each check,
// filter or current row (a place among the rows shown) changes, for the
// preview to show what OK takes.
using ChooserChanged =
    std::function<void(const ase2heat::ui::ShapeChooser&, std::optional<std::size_t> current)>;
std::optional<std::vector<std::uint64_t>> ChooseShapes(
    HWND owner, ase2heat::ui::ShapeRows rows,
    const std::vector<std::string>* checked_names = nullptr, const ChooserChanged& changed = {});

// The dialog's controls, besides IDOK and IDCANCEL.
namespace shape_chooser_dialog {
enum ControlId {
    kFilterLabel = 100,
    kFilter,
    kList,
    kChosenLine,
    kSelectAll,
    kSelectNone,
};
}  // namespace shape_chooser_dialog
