#pragma once

#include <string>
#include <string_view>

namespace ase2heat::ui {

// The application's title as error boxes show it: the program file's name
// up to its first full stop, every letter after the first in lower case
// ("ASE2HEAT.EXE" gives "Ase2heat"). Names are UTF-8; only ASCII letters
// change case.
std::string ApplicationTitle(std::string_view program_file_name);

}  // namespace ase2heat::ui
