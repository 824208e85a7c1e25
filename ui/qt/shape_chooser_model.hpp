#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "shape_chooser.hpp"

// The Shapes... chooser's rows as a Qt table over ShapeChooser: one row per
// shape shown, the columns of ShapeChooser::Column, a check box in the
// first. A view asks only for the rows it draws, so a file of any number
// of shapes opens at once.
class ShapeChooserModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    ShapeChooserModel(ase2heat::ui::ShapeRows rows, QObject* parent,
                      const std::vector<std::string>* checked_names = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The check box's state: checks or unchecks the row.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Shows only the rows the filter, as typed, matches.
    void SetFilter(const QString& typed);
    void Toggle(int row);
    // Select all and Select none: the rows shown.
    void CheckShown(bool checked);

    const ase2heat::ui::ShapeChooser& chooser() const { return chooser_; }

  signals:
    void ChecksChanged();

  private:
    void CheckChanged(int first, int last);

    ase2heat::ui::ShapeChooser chooser_;
};
