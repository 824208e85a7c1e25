#pragma once

#include <QDialog>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "shape_chooser.hpp"
#include "shape_listing.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;
class ShapeChooserModel;

// The modal "Shapes" dialog: the file's shape objects in a list, one row
// each with a check box, all checked at first; a filter that narrows the
// rows as it is typed; Select all and Select none for the rows shown; and
// the line under the list saying what OK takes (the checked rows shown).
// It opens with the focus in the filter; Down goes on to the list. Space
// toggles the current row, Enter is OK (wherever the focus is but on
// Cancel), Esc is Cancel. OK with nothing checked is taken: it empties the
// box, as a file without shapes does.
class ShapeChooserDialog : public QDialog {
    Q_OBJECT

  public:
    // checked_names: as ShapeChooser takes them.
    ShapeChooserDialog(ase2heat::ui::ShapeRows rows, QWidget* owner,
                       const std::vector<std::string>* checked_names = nullptr);

    // The places among the file's shape objects of the rows OK takes.
    std::vector<std::uint64_t> ChosenPlaces() const;
    // What the list shows and has checked, and its current row (a place
    // among the rows shown), for the preview to show what OK takes.
    const ase2heat::ui::ShapeChooser& chooser() const;
    std::optional<std::size_t> CurrentRow() const;

  signals:
    // A check, the filter or the current row changed.
    void PictureChanged();

  public:
    QLabel* filter_label() const { return filter_label_; }
    QLineEdit* filter() const { return filter_; }
    QTreeView* list() const { return list_; }
    QLabel* checked_line() const { return checked_line_; }
    QPushButton* select_all() const { return select_all_; }
    QPushButton* select_none() const { return select_none_; }
    QPushButton* ok() const { return ok_; }
    QPushButton* cancel() const { return cancel_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SizeColumns();
    void FilterTyped(const QString& typed);
    void MakeFirstRowCurrent();
    void ShowCheckedLine();

    ShapeChooserModel* model_;
    QLabel* filter_label_;
    QLineEdit* filter_;
    QTreeView* list_;
    QLabel* checked_line_;
    QPushButton* select_all_;
    QPushButton* select_none_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
