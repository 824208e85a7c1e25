#pragma once

#include "shown_name.hpp"

// The system's code page (CP_ACP), in which the chooser shows a name that
// is not UTF-8: older exporters write names in it, and the command line
// matches a name typed in it too.
const ase2heat::ui::CodePage& SystemCodePage();
