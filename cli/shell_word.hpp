#pragma once

#include <string>
#include <string_view>

namespace ase2heat {

// text quoted as one word for the shell the user types commands in, so
// that a name a message shows, pasted back as an argument, is that name's
// bytes again. POSIX shells: in double quotes, as messages have always
// shown names ("Racing line"), unless text has a character double quotes
// do not keep ($, `, \, ", and ! for bash's history); then in single
// quotes, each ' written '\''. Windows: in double quotes as programs read
// their command line (CommandLineToArgvW), each " written \" and the
// backslashes before one, or before the closing quote, doubled.
std::string ShellWord(std::string_view text);

}  // namespace ase2heat
