#pragma once

#include <QString>
#include <string_view>

class QWidget;

// The application's title as error boxes show it: the program file's name up
// to its first full stop, every letter after the first in lower case
// ("ASE2HEAT.EXE" gives "Ase2heat").
QString ApplicationTitle(const QString& program_file_name);

// The standard error report: a modal critical box captioned with the
// application title, showing the message with its closing full stop.
void ShowErrorReport(QWidget* parent, std::string_view message);
