#include "shape_chooser_dialog.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "shape_chooser_model.hpp"

namespace {

using Column = ase2heat::ui::ShapeChooser::Column;

constexpr int kWidth = 520;
constexpr int kHeight = 400;

}  // namespace

ShapeChooserDialog::ShapeChooserDialog(ase2heat::ui::ShapeRows rows, QWidget* owner,
                                       const std::vector<std::string>* checked_names)
    : QDialog(owner),
      model_(new ShapeChooserModel(std::move(rows), this, checked_names)),
      filter_label_(new QLabel(ase2heat::ui::kChooserFilterLabel, this)),
      filter_(new QLineEdit(this)),
      list_(new QTreeView(this)),
      checked_line_(new QLabel(this)),
      select_all_(new QPushButton(ase2heat::ui::kChooserSelectAll, this)),
      select_none_(new QPushButton(ase2heat::ui::kChooserSelectNone, this)),
      ok_(new QPushButton(ase2heat::ui::kChooserOk, this)),
      cancel_(new QPushButton(ase2heat::ui::kChooserCancel, this)) {
    setWindowTitle(ase2heat::ui::kChooserTitle);
    setFont(owner->font());
    resize(kWidth, kHeight);

    filter_label_->setBuddy(filter_);
    filter_->setClearButtonEnabled(true);

    // A list, not a tree: every row the same height, so that the view
    // places any row without measuring those before it.
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SizeColumns();

    // Enter is OK's, not that of the button last clicked.
    select_all_->setAutoDefault(false);
    select_none_->setAutoDefault(false);
    ok_->setDefault(true);

    auto* filter_row = new QHBoxLayout;
    filter_row->addWidget(filter_label_);
    filter_row->addWidget(filter_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(select_all_);
    buttons->addWidget(select_none_);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter_row);
    layout->addWidget(list_, 1);
    layout->addWidget(checked_line_);
    layout->addLayout(buttons);

    connect(filter_, &QLineEdit::textChanged, this, &ShapeChooserDialog::FilterTyped);
    connect(select_all_, &QPushButton::clicked, model_, [this] { model_->CheckShown(true); });
    connect(select_none_, &QPushButton::clicked, model_, [this] { model_->CheckShown(false); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(model_, &ShapeChooserModel::ChecksChanged, this, &ShapeChooserDialog::ShowCheckedLine);
    list_->installEventFilter(this);
    filter_->installEventFilter(this);
    connect(model_, &ShapeChooserModel::ChecksChanged, this, &ShapeChooserDialog::PictureChanged);
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ShapeChooserDialog::PictureChanged);
    connect(filter_, &QLineEdit::textChanged, this, &ShapeChooserDialog::PictureChanged);

    MakeFirstRowCurrent();
    ShowCheckedLine();
    // Typing goes to the filter; Down goes on to the list.
    filter_->setFocus();
}

std::vector<std::uint64_t> ShapeChooserDialog::ChosenPlaces() const {
    return model_->chooser().ChosenPlaces();
}

const ase2heat::ui::ShapeChooser& ShapeChooserDialog::chooser() const {
    return model_->chooser();
}

std::optional<std::size_t> ShapeChooserDialog::CurrentRow() const {
    const QModelIndex current = list_->currentIndex();
    return current.isValid() ? std::optional<std::size_t>(current.row()) : std::nullopt;
}

// The name takes the room left; the other columns fit their titles or a
// few digits, measured once: fitting them to their contents would read
// every row.
void ShapeChooserDialog::SizeColumns() {
    QHeaderView* header = list_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(static_cast<int>(Column::kName), QHeaderView::Stretch);
    const QFontMetrics metrics = list_->fontMetrics();
    const int padding = 2 * metrics.horizontalAdvance('0') + 8;
    for (const Column column :
         {Column::kGroups, Column::kSplines, Column::kVertices, Column::kClosed}) {
        const int title =
            metrics.horizontalAdvance(ase2heat::ui::ShapeChooser::ColumnTitle(column));
        const int sample = column == Column::kGroups   ? metrics.horizontalAdvance("/Walls/Inner")
                           : column == Column::kClosed ? metrics.horizontalAdvance("10 of 12")
                                                       : metrics.horizontalAdvance("0000000");
        header->setSectionResizeMode(static_cast<int>(column), QHeaderView::Interactive);
        header->resizeSection(static_cast<int>(column), std::max(title, sample) + padding);
    }
}

void ShapeChooserDialog::FilterTyped(const QString& typed) {
    model_->SetFilter(typed);
    MakeFirstRowCurrent();
    ShowCheckedLine();  // what OK takes follows the rows shown
}

void ShapeChooserDialog::MakeFirstRowCurrent() {
    if (model_->rowCount() > 0) {
        list_->setCurrentIndex(model_->index(0, 0));
    }
}

void ShapeChooserDialog::ShowCheckedLine() {
    checked_line_->setText(QString::fromStdString(model_->chooser().ChosenLine()));
}

bool ShapeChooserDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Space toggles the current row whichever column it is in; the view
    // alone would toggle it only from the check box's column.
    if (watched == list_ && key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
        if (list_->currentIndex().isValid()) {
            model_->Toggle(list_->currentIndex().row());
        }
        return true;
    }
    // A character typed in the list goes on in the filter: the list's own
    // search would only move to a row.
    if (watched == list_ && !key->text().isEmpty() && key->text().front() > QChar(' ') &&
        (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0) {
        filter_->setFocus();
        QKeyEvent typed(key->type(), key->key(), key->modifiers(), key->text());
        QApplication::sendEvent(filter_, &typed);
        return true;
    }
    // Down from the filter goes on to the rows it leaves.
    if (watched == filter_ && key->key() == Qt::Key_Down && model_->rowCount() > 0) {
        list_->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
