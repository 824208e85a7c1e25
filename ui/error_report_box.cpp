/*
 * Shows a message in a modal critical box, after ErrorReportText has shaped it, under a title
 * derived from the running program's file name.
 */
#include "error_report_box.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "error_report.hpp"

QString ApplicationTitle(const QString& program_file_name) {
    const QString name = program_file_name.section(u'.', 0, 0);
    // The first letter keeps its case, so "ase2heat.exe" gives "ase2heat".
    return name.left(1) + name.mid(1).toLower();
}

void ShowErrorReport(QWidget* parent, std::string_view message) {
    const std::string text = ase2heat::ErrorReportText(message);
    // Messages carry file names as the system spells them.
    QMessageBox::critical(
        parent, ApplicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
        QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}
