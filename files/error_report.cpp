/*
 * Finishes an error message for display.
 */
#include "error_report.hpp"

namespace ase2heat {

std::string ErrorReportText(std::string_view message) {
    std::string text(message);
    // Compared unsigned, so a closing UTF-8 byte counts as above '.'.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
        text += '.';
    }
    return text;
}

}  // namespace ase2heat
