/*
 * Shows an already composed report text in a modal critical box, converting between Qt strings and
 * the system's local 8-bit encoding on the way to and from ApplicationTitle.
 */
#include "error_report_box.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "application_title.hpp"

void ShowErrorReport(QWidget* parent, const std::string& text) {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Messages carry file names as the system spells them.
    QMessageBox::critical(
        parent,
        QString::fromLocal8Bit(ase2heat::ui::ApplicationTitle(program.toLocal8Bit().toStdString())),
        QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}
