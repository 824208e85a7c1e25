#pragma once

#include <string>
#include <string_view>

namespace ase2heat {

// The shells a user pastes a message's names into.
enum class Shell { kPosix, kWindows };
#ifdef _WIN32
inline constexpr Shell kNativeShell = Shell::kWindows;
#else
inline constexpr Shell kNativeShell = Shell::kPosix;
#endif

// text quoted as one word for the shell the user types commands in, so
// that a name a message shows, pasted back as an argument, is that name's
// bytes again. POSIX shells: in double quotes, as messages have always
// shown names ("Racing line"), unless text has a character double quotes
// do not keep ($, `, \, ", and ! for bash's history); then in single
// quotes, each ' written '\''. Windows: in double quotes as programs read
// their command line (CommandLineToArgvW), the backslashes before the
// closing quote doubled; no quoting there keeps every character from both
// cmd and PowerShell (cmd expands %PATH% in quotes, PowerShell $(...) and
// `, and either runs what follows a " that ends the quotes, as PowerShell
// takes the curly quotes U+201C-U+201E for one too), so each of those is
// written \xHH instead, which --shape reads as that byte.
std::string ShellWord(std::string_view text, Shell shell = kNativeShell);

// Whether ShellWord writes a character of text \xHH: text must then be a
// name in the listing's notation (AppendListedName), whose backslashes
// --shape reads as escapes, for the word to read back as it.
bool ShellWordEscapes(std::string_view text, Shell shell = kNativeShell);

}  // namespace ase2heat
