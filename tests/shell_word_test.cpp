// Names quoted for pasting back into the shell a message was read in.
#include "shell_word.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shape_listing.hpp"

namespace ase2heat {
namespace {

TEST(ShellWordTest, PosixShellsInDoubleQuotesOrElseSingle) {
    const struct {
        std::string text;
        std::string word;
    } cases[] = {
        {"Racing line", "\"Racing line\""},
        {"it's", "\"it's\""},
        {"a$b", "'a$b'"},
        {"`id`", "'`id`'"},
        {"a\\tb", "'a\\tb'"},
        {"say \"hi\"", "'say \"hi\"'"},
        {"!!", "'!!'"},
        {"it's $HOME", "'it'\\''s $HOME'"},
        {"100%", "\"100%\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellWord(c.text, Shell::kPosix), c.word) << c.text;
        EXPECT_FALSE(ShellWordEscapes(c.text, Shell::kPosix)) << c.text;
    }
}

// What a Windows program takes the word for (CommandLineToArgvW): the
// quoted text, with the backslashes before the closing quote halved, the
// word having no quote within.
std::string WindowsArgument(const std::string& word) {
    EXPECT_TRUE(word.size() >= 2 && word.front() == '"' && word.back() == '"') << word;
    std::string text = word.substr(1, word.size() - 2);
    EXPECT_EQ(text.find('"'), std::string::npos) << word;
    std::size_t backslashes = 0;
    while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\') {
        ++backslashes;
    }
    EXPECT_EQ(backslashes % 2, 0u) << word;
    text.resize(text.size() - backslashes / 2);
    return text;
}

// A name pasted into cmd or PowerShell reaches the program as the listing
// wrote it: nothing in the word ends its quotes or is expanded within them
// (cmd's %VAR%, PowerShell's $(...), ` and curly quotes), each of those
// written \xHH, which --shape reads as its byte.
TEST(ShellWordTest, WindowsShellsTakeTheWordAsItIs) {
    const struct {
        std::string listed;  // as the listing writes a name
        std::string word;
    } cases[] = {
        {"Racing line", "\"Racing line\""},
        {"a\\\\", "\"a\\\\\\\\\""},
        {"a\"&calc&\"", "\"a\\x22&calc&\\x22\""},
        {"$(calc)", "\"\\x24(calc)\""},
        {"%PATH%", "\"\\x25PATH\\x25\""},
        {"`n", "\"\\x60n\""},
        {"a\xE2\x80\x9D;calc;\xE2\x80\x9C", "\"a\\xe2\\x80\\x9d;calc;\\xe2\\x80\\x9c\""},
        {"\xE2\x80\x9E\xE2\x80\x9F", "\"\\xe2\\x80\\x9e\xE2\x80\x9F\""},
        {"caf\xC3\xA9 \\\\\"", "\"caf\xC3\xA9 \\\\\\x22\""},
    };
    for (const auto& c : cases) {
        const std::string word = ShellWord(c.listed, Shell::kWindows);
        EXPECT_EQ(word, c.word) << c.listed;
        for (const char* acted_on :
             {"%", "$", "`", "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x9E"}) {
            EXPECT_EQ(WindowsArgument(word).find(acted_on), std::string::npos) << word;
        }
        EXPECT_EQ(NameFromListed(WindowsArgument(word)), NameFromListed(c.listed)) << word;
    }
    EXPECT_FALSE(ShellWordEscapes("Racing line \\ caf\xC3\xA9", Shell::kWindows));
    EXPECT_TRUE(ShellWordEscapes("a\"b", Shell::kWindows));
    EXPECT_TRUE(ShellWordEscapes("x\xE2\x80\x9D", Shell::kWindows));
}

}  // namespace
}  // namespace ase2heat
