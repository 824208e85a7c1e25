#pragma once

#include <string>
#include <string_view>

namespace ase2heat {

// The text of the standard error report: the message with a full stop added
// when it ends in a character above '.', so "File not found" reads
// "File not found." while "Disk full!" and "x." stay as they are.
std::string ErrorReportText(std::string_view message);

}  // namespace ase2heat
