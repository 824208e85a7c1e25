#include "shell_word.hpp"

namespace ase2heat {

#ifdef _WIN32

std::string ShellWord(std::string_view text) {
    std::string word = "\"";
    std::size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"') {
                word.append(backslashes + 1, '\\');
            }
            backslashes = 0;
        }
        word += c;
    }
    word.append(backslashes, '\\');
    return word + "\"";
}

#else

std::string ShellWord(std::string_view text) {
    std::string word;
    if (text.find_first_of("$`\\\"!") == std::string_view::npos) {
        word += '"';
        word.append(text);
        word += '"';
        return word;
    }
    word += '\'';
    for (const char c : text) {
        if (c == '\'') {
            word.append("'\\''");
        } else {
            word += c;
        }
    }
    word += '\'';
    return word;
}

#endif

}  // namespace ase2heat
