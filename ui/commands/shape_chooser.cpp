#include "shape_chooser.hpp"

#include <algorithm>

#include "ascii_case.hpp"

namespace ase2heat::ui {

namespace {

bool HoldsFolded(std::string_view text, std::string_view folded_part) {
    return std::search(text.begin(), text.end(), folded_part.begin(), folded_part.end(),
                       [](char a, char b) { return FoldedAscii(a) == b; }) != text.end();
}

}  // namespace

ShapeChooser::ShapeChooser(ShapeRows rows)
    : rows_(std::move(rows)), checked_(rows_->size(), true), checked_count_(rows_->size()) {
    SetFilter("");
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

void ShapeChooser::SetFilter(std::string_view filter) {
    std::string folded(filter);
    std::transform(folded.begin(), folded.end(), folded.begin(), FoldedAscii);
    visible_.clear();
    for (std::size_t i = 0; i < rows_->size(); ++i) {
        const ShapeRow& row = (*rows_)[i];
        if (folded.empty() || HoldsFolded(row.name, folded) || HoldsFolded(row.groups, folded)) {
            visible_.push_back(i);
        }
    }
}

void ShapeChooser::SetTypedFilter(std::u16string_view typed) {
    std::string filter;
    filter.reserve(typed.size());
    for (const char16_t c : typed) {
        if (c == u'\r' || c == u'\n') {
            break;
        }
        if (c > 0xFF) {
            visible_.clear();
            return;
        }
        filter += static_cast<char>(c);
    }
    SetFilter(filter);
}

std::string ShapeChooser::CellText(std::size_t visible, Column column) const {
    const ShapeRow& row = VisibleRow(visible);
    switch (column) {
        case Column::kName:
            return row.name;
        case Column::kGroups:
            return row.groups;
        case Column::kSplines:
            return std::to_string(row.splines);
        case Column::kVertices:
            return std::to_string(row.vertices);
        case Column::kClosed:
            return row.closed;
    }
    return {};
}

void ShapeChooser::SetChecked(std::size_t visible, bool checked) {
    const std::size_t row = visible_[visible];
    if (checked_[row] != checked) {
        checked_[row] = checked;
        checked_count_ = checked ? checked_count_ + 1 : checked_count_ - 1;
    }
}

void ShapeChooser::CheckVisible(bool checked) {
    for (std::size_t visible = 0; visible < visible_.size(); ++visible) {
        SetChecked(visible, checked);
    }
}

std::string ShapeChooser::CheckedLine() const {
    return std::to_string(checked_count_) + " of " + std::to_string(rows_->size()) +
           (rows_->size() == 1 ? " shape chosen" : " shapes chosen");
}

std::vector<std::uint64_t> ShapeChooser::ChosenPlaces() const {
    std::vector<std::uint64_t> places;
    places.reserve(checked_count_);
    for (std::size_t i = 0; i < rows_->size(); ++i) {
        if (checked_[i]) {
            places.push_back((*rows_)[i].ordinal);
        }
    }
    return places;
}

std::uint64_t ConvertedFile::Converted(std::string path) {
    path_ = std::move(path);
    rows_.reset();
    return ++reading_;
}

void ConvertedFile::Forget() {
    path_.clear();
    rows_.reset();
    ++reading_;
}

void ConvertedFile::RowsRead(std::uint64_t reading, std::vector<ShapeRow> rows) {
    if (reading == reading_) {
        rows_ = std::make_shared<const std::vector<ShapeRow>>(std::move(rows));
    }
}

}  // namespace ase2heat::ui
