#include "file_dialog.hpp"

FileDialog::FileDialog(QWidget* parent, const QString& filter, AcceptMode mode)
    : QFileDialog(parent) {
    setNameFilter(filter);
    setAcceptMode(mode);
    // A missing input file is reported by Browse, and Save As overwrites
    // without asking.
    setFileMode(AnyFile);
    setOption(DontConfirmOverwrite);
}

std::optional<QString> FileDialog::Choose() {
    // Selecting the last name again also clears the list's old selection,
    // which the dialog would otherwise return beside a newly typed name.
    if (!last_chosen_.isEmpty()) {
        selectFile(last_chosen_);
    }
    if (exec() != Accepted || selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    last_chosen_ = selectedFiles().first();
    return last_chosen_;
}
