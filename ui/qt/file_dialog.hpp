#pragma once

#include <QFileDialog>
#include <optional>

// A file dialog that accepts any name and, each time it opens, offers the
// name last chosen in it.
class FileDialog : public QFileDialog {
    Q_OBJECT

  public:
    FileDialog(QWidget* parent, const QString& filter, AcceptMode mode);

    // The chosen file name, or nothing when the user cancels.
    std::optional<QString> Choose();

  private:
    QString last_chosen_;
};
