/*
 * Checks that ErrorReportText decides on a full stop by how the text ends: a letter, a digit, "/"
 * or the byte 0xE9 gets one, while ".", "!", ")", a space and empty text stay unchanged.
 */
#include "error_report.hpp"

#include <gtest/gtest.h>

namespace ase2heat {
namespace {

TEST(ErrorReportTest, AddsFullStopAfterLettersAndDigitsOnly) {
    EXPECT_EQ(ErrorReportText("File not found"), "File not found.");
    EXPECT_EQ(ErrorReportText("I/O error 5"), "I/O error 5.");
    EXPECT_EQ(ErrorReportText("done."), "done.");
    EXPECT_EQ(ErrorReportText("Disk full!"), "Disk full!");
    EXPECT_EQ(ErrorReportText("(x)"), "(x)");
    EXPECT_EQ(ErrorReportText("x "), "x ");
    EXPECT_EQ(ErrorReportText("x/"), "x/.");
    EXPECT_EQ(ErrorReportText("caf\xE9"), "caf\xE9.");
    EXPECT_EQ(ErrorReportText(""), "");
}

}  // namespace
}  // namespace ase2heat
