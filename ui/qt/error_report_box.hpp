#pragma once

#include <string>

class QWidget;

// The standard error report: a modal critical box captioned with the
// application title from the program file's name, showing text.
void ShowErrorReport(QWidget* parent, const std::string& text);
