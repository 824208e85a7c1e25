/*
 * Writes a text as one quoted shell word, in the manner of the shell asked for. The POSIX form
 * keeps every byte; the Windows form replaces what its quotes cannot hold by \xHH.
 * WindowsUnquotable alone decides what is replaced, and ShellWordEscapes asks it too, so the two
 * answers agree.
 */
#include "shell_word.hpp"

namespace ase2heat {

namespace {

// The length of the character at the start of text that ShellWord writes
// \xHH on Windows, or 0.
std::size_t WindowsUnquotable(std::string_view text) {
    constexpr std::string_view kOne = "\"%$`";
    if (!text.empty() && kOne.find(text[0]) != std::string_view::npos) {
        return 1;
    }
    // U+201C, U+201D, U+201E in UTF-8.
    if (text.size() >= 3 && text[0] == '\xE2' && text[1] == '\x80' && text[2] >= '\x9C' &&
        text[2] <= '\x9E') {
        return 3;
    }
    return 0;
}

std::string WindowsWord(std::string_view text) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string word = "\"";
    // Length of the run of backslashes that ends what has been written so far.
    std::size_t backslashes = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t size = WindowsUnquotable(text.substr(at))) {
            for (std::size_t i = 0; i < size; ++i) {
                // Unsigned, because a negative char would index outside kDigits; '%' (0x25)
                // becomes \x25.
                const auto byte = static_cast<unsigned char>(text[at + i]);
                word += "\\x";
                word += kDigits[byte >> 4];
                word += kDigits[byte & 0xF];
            }
            backslashes = 0;
            at += size;
            continue;
        }
        backslashes = text[at] == '\\' ? backslashes + 1 : 0;
        word += text[at++];
    }
    word.append(backslashes, '\\');
    return word + "\"";
}

std::string PosixWord(std::string_view text) {
    std::string word;
    // '!' is here because interactive shells such as bash expand history inside double quotes.
    if (text.find_first_of("$`\\\"!") == std::string_view::npos) {
        word += '"';
        word.append(text);
        word += '"';
        return word;
    }
    word += '\'';
    for (const char c : text) {
        if (c == '\'') {
            // Single quotes cannot hold one: close, write it escaped, open again.
            word.append("'\\''");
        } else {
            word += c;
        }
    }
    word += '\'';
    return word;
}

}  // namespace

std::string ShellWord(std::string_view text, Shell shell) {
    return shell == Shell::kWindows ? WindowsWord(text) : PosixWord(text);
}

bool ShellWordEscapes(std::string_view text, Shell shell) {
    if (shell != Shell::kWindows) {
        return false;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (WindowsUnquotable(text.substr(at)) > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace ase2heat
