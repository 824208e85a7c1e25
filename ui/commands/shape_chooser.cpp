/*
 * Holds the state behind a list of shape rows: which are checked, which a typed filter lets
 * through, and how many are both. The filter is turned into bytes once per typing and tested
 * against each row's name and groups, giving a list of row indexes that the cell, check and result
 * calls go through. Checks belong to rows, not to list positions, so they survive a change of
 * filter. Apart from that, the rows of the last converted file are kept under a reading number,
 * which turns away rows that come late.
 */
#include "shape_chooser.hpp"

#include <algorithm>
#include <set>

#include "ascii_case.hpp"

namespace ase2heat::ui {

namespace {

std::string Folded(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), FoldedAscii);
    return text;
}

// Only text is folded here, so folded_part must have been through Folded already. An empty part is
// not found in an empty text, which is why SetTypedFilter asks Empty() first.
bool HoldsFolded(std::string_view text, std::string_view folded_part) {
    return std::search(text.begin(), text.end(), folded_part.begin(), folded_part.end(),
                       [](char a, char b) { return FoldedAscii(a) == b; }) != text.end();
}

// The filter in the bytes of each way a name can be shown: those of a name
// that reads as UTF-8, and those of one shown in the other code page; a way
// the filter's text cannot be written in matches nothing shown so.
class TypedFilter {
  public:
    TypedFilter(std::u16string_view text, const CodePage& other) {
        if (const std::optional<std::string> utf8 = Utf8Of(text)) {
            utf8_ = Folded(*utf8);
        }
        if (const std::optional<std::string> bytes = other.Bytes(text)) {
            other_ = Folded(*bytes);
        }
    }

    bool Empty() const { return utf8_ && utf8_->empty(); }

    // Whether shown (a name or groups field) holds the filter as it is shown.
    // Whether it reads as UTF-8 is looked at only where that decides it.
    bool HeldBy(std::string_view listed) const {
        std::optional<std::string> escaped;
        const std::string_view shown = ShownBytes(listed, escaped);
        const bool as_utf8 = utf8_ && HoldsFolded(shown, *utf8_);
        if (utf8_ == other_) {
            return as_utf8;  // ASCII alike in both, as most filters are
        }
        // Both ways may match the same bytes, so how the name is shown decides. With Latin-1 as
        // the other page, a typed "Ã©" is C3 A9, the very bytes of a UTF-8 "é"; that name reads as
        // UTF-8, so the match is refused.
        const bool as_other = other_ && HoldsFolded(shown, *other_);
        return (as_utf8 || as_other) && (ReadsAsUtf8(shown) ? as_utf8 : as_other);
    }

  private:
    std::optional<std::string> utf8_;
    std::optional<std::string> other_;
};

// Widens char by char, which is right only for ASCII.
void AppendAscii(std::string_view text, std::u16string& to) {
    to.append(text.begin(), text.end());
}

std::string ClosedText(const ShapeRow& row) {
    // Tested before closed == 0, or a shape without splines would say "no".
    if (row.splines == 0) {
        return "";
    }
    if (row.closed == 0) {
        return "no";
    }
    if (row.closed == row.splines) {
        return "yes";
    }
    return std::to_string(row.closed) + " of " + std::to_string(row.splines);
}

std::string Shapes(std::size_t count) {
    return count == 1 ? " shape" : " shapes";
}

}  // namespace

// rows must not be null. Rows sharing a checked name are all checked, and an empty checked_names
// leaves every row unchecked.
ShapeChooser::ShapeChooser(ShapeRows rows, const std::vector<std::string>* checked_names,
                           const CodePage& other)
    : rows_(std::move(rows)), other_(other), checked_(rows_->size(), true) {
    if (checked_names != nullptr) {
        const std::set<std::string_view> names(checked_names->begin(), checked_names->end());
        for (std::size_t row = 0; row < rows_->size(); ++row) {
            checked_[row] = names.contains((*rows_)[row].name);
        }
    }
    // Fills visible_ and chosen_count_, so it must come after the checks are set.
    SetTypedFilter(u"");
}

const char* ShapeChooser::ColumnTitle(Column column) {
    switch (column) {
        case Column::kName:
            return "Name";
        case Column::kGroups:
            return "Groups";
        case Column::kSplines:
            return "Splines";
        case Column::kVertices:
            return "Vertices";
        case Column::kClosed:
            return "Closed";
    }
    return "";
}

void ShapeChooser::SetTypedFilter(std::u16string_view typed) {
    // Without a line end, find_first_of gives npos and substr keeps the whole text.
    const TypedFilter filter(typed.substr(0, typed.find_first_of(u"\r\n")), other_);
    visible_.clear();
    chosen_count_ = 0;
    for (std::size_t i = 0; i < rows_->size(); ++i) {
        const ShapeRow& row = (*rows_)[i];
        if (filter.Empty() || filter.HeldBy(row.name) || filter.HeldBy(row.groups)) {
            visible_.push_back(i);
            chosen_count_ += checked_[i];
        }
    }
}

std::u16string ShapeChooser::CellText(std::size_t visible, Column column) const {
    const ShapeRow& row = VisibleRow(visible);
    std::u16string text;
    switch (column) {
        case Column::kName:
            AppendShownName(row.name, other_, text);
            break;
        case Column::kGroups:
            AppendShownName(row.groups, other_, text);
            break;
        case Column::kSplines:
            AppendAscii(std::to_string(row.splines), text);
            break;
        case Column::kVertices:
            AppendAscii(std::to_string(row.vertices), text);
            break;
        case Column::kClosed:
            AppendAscii(ClosedText(row), text);
            break;
    }
    return text;
}

void ShapeChooser::SetChecked(std::size_t visible, bool checked) {
    const std::size_t row = visible_[visible];
    // The count moves only on a real change, so checking a checked row twice does not count it
    // twice. visible must be below VisibleCount().
    if (checked_[row] != checked) {
        checked_[row] = checked;
        chosen_count_ = checked ? chosen_count_ + 1 : chosen_count_ - 1;
    }
}

void ShapeChooser::CheckVisible(bool checked) {
    for (std::size_t visible = 0; visible < visible_.size(); ++visible) {
        SetChecked(visible, checked);
    }
}

std::string ShapeChooser::ChosenLine() const {
    const std::size_t shown = visible_.size();
    // The noun follows the rows shown, not those chosen: "1 of 2 shapes", "0 of 1 shape".
    std::string line =
        std::to_string(chosen_count_) + " of " + std::to_string(shown) + Shapes(shown) + " chosen";
    if (shown < rows_->size()) {
        line += ", " + std::to_string(rows_->size() - shown) + " hidden by the filter";
    }
    return line;
}

std::vector<std::uint64_t> ShapeChooser::ChosenPlaces() const {
    std::vector<std::uint64_t> places;
    places.reserve(chosen_count_);
    // visible_ ascends, so the places come out in row order.
    for (const std::size_t row : visible_) {
        if (checked_[row]) {
            places.push_back((*rows_)[row].place);
        }
    }
    return places;
}

std::uint64_t ConvertedFile::Converted(std::string path) {
    path_ = std::move(path);
    // Drops only this object's share: a chooser still open keeps its rows alive.
    rows_.reset();
    return ++reading_;
}

void ConvertedFile::Forget() {
    path_.clear();
    rows_.reset();
    // Makes rows still being read for the forgotten file fail the test in RowsRead.
    ++reading_;
}

void ConvertedFile::RowsRead(std::uint64_t reading, std::vector<ShapeRow> rows) {
    if (reading == reading_) {
        rows_ = std::make_shared<const std::vector<ShapeRow>>(std::move(rows));
    }
}

}  // namespace ase2heat::ui
