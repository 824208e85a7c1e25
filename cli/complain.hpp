#pragma once

#include <string>

#include "control_characters.hpp"
#include "error_report.hpp"
#include "native_file.hpp"

namespace ase2heat {

// Every message goes to standard error, most often a terminal: the names
// in it, a hostile file's or argument's, reach it with their control
// characters escaped.
inline void Complain(const std::string& message) {
    native::WriteStandardError("ase2heat-cli: " + ErrorReportText(ControlsEscaped(message)) + "\n");
}

inline void Complain(const std::string& name, const std::string& message) {
    Complain(name + ": " + message);
}

}  // namespace ase2heat
