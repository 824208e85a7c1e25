/*
 * Gives Qt's views a table over chooser_, which holds the rows, the filter and the checks. A model
 * row is a position among the rows shown now, not a fixed shape, so a new filter resets the whole
 * model. Checks change through setData, Toggle or CheckShown, which report through CheckChanged to
 * the views first and then to ChecksChanged's listeners.
 */
#include "shape_chooser_model.hpp"

#include <string>

namespace {

using Column = ase2heat::ui::ShapeChooser::Column;

// A cell's text, as the chooser shows it.
QString Shown(const std::u16string& text) {
    // QChar and char16_t are both 16 bits wide, and this constructor copies the characters, so the
    // QString does not depend on text afterwards.
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

}  // namespace

ShapeChooserModel::ShapeChooserModel(ase2heat::ui::ShapeRows rows, QObject* parent,
                                     const std::vector<std::string>* checked_names)
    : QAbstractTableModel(parent), chooser_(std::move(rows), checked_names) {}

int ShapeChooserModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(chooser_.VisibleCount());
}

int ShapeChooserModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ase2heat::ui::ShapeChooser::kColumnCount;
}

QVariant ShapeChooserModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<Column>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return Shown(chooser_.CellText(row, column));
        case Qt::CheckStateRole:
            if (column == Column::kName) {
                return chooser_.IsChecked(row) ? Qt::Checked : Qt::Unchecked;
            }
            // No value, unlike Qt::Unchecked, means that no check box is drawn in this column.
            return {};
        default:
            return {};
    }
}

QVariant ShapeChooserModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString(ase2heat::ui::ShapeChooser::ColumnTitle(static_cast<Column>(section)));
}

Qt::ItemFlags ShapeChooserModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && static_cast<Column>(index.column()) == Column::kName) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

bool ShapeChooserModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole ||
        static_cast<Column>(index.column()) != Column::kName) {
        return false;
    }
    // Qt::Checked is 2, so 2 checks the row while 0 and 1 uncheck it. A bool true converts to 1,
    // so callers must pass a Qt::CheckState.
    chooser_.SetChecked(static_cast<std::size_t>(index.row()),
                        value.toInt() == static_cast<int>(Qt::Checked));
    CheckChanged(index.row(), index.row());
    return true;
}

void ShapeChooserModel::SetFilter(const QString& typed) {
    // The number of rows may change here, so the filter is set inside the reset; indexes held from
    // before it are no longer valid.
    beginResetModel();
    chooser_.SetTypedFilter(std::u16string_view(reinterpret_cast<const char16_t*>(typed.utf16()),
                                                static_cast<std::size_t>(typed.size())));
    endResetModel();
}

void ShapeChooserModel::Toggle(int row) {
    chooser_.Toggle(static_cast<std::size_t>(row));
    CheckChanged(row, row);
}

void ShapeChooserModel::CheckShown(bool checked) {
    if (checked) {
        chooser_.SelectAll();
    } else {
        chooser_.SelectNone();
    }
    // With 5 rows shown the range is 0 to 4. With none there is no valid index to report, and
    // neither signal is sent.
    if (rowCount() > 0) {
        CheckChanged(0, rowCount() - 1);
    }
}

void ShapeChooserModel::CheckChanged(int first, int last) {
    emit dataChanged(index(first, 0), index(last, 0), {Qt::CheckStateRole});
    emit ChecksChanged();
}
