// Text made safe for a terminal: each control character escaped, and read
// back as the bytes it was.
#include "control_characters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "shape_listing.hpp"
#include "string_output.hpp"

namespace ase2heat {
namespace {

using namespace std::string_literals;

const struct {
    std::string text;
    std::string escaped;      // for a message
    std::string layout_kept;  // for a listing
} kCases[] = {
    {"plain name", "plain name", "plain name"},
    {"\x1b]0;owned\a", "\\x1b]0;owned\\x07", "\\x1b]0;owned\\x07"},
    {"\x1b[2J\x7f", "\\x1b[2J\\x7f", "\\x1b[2J\\x7f"},
    {"a\tb\nc\rd\0e"s, "a\\x09b\\x0ac\\x0dd\\x00e", "a\tb\nc\\x0dd\\x00e"},
    {"\x01\x1f ~", "\\x01\\x1f ~", "\\x01\\x1f ~"},
    // UTF-8 as it is, but for U+0080-U+009F, the 8-bit controls.
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8f\x81", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8f\x81",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8f\x81"},
    {"\xc2\x9b"
     "31m\xc2\x85\xc2\xa0",
     "\\xc2\\x9b31m\\xc2\\x85\xc2\xa0", "\\xc2\\x9b31m\\xc2\\x85\xc2\xa0"},
    // What makes a terminal that lays text out both ways reorder it, or
    // break the line: the embeddings, overrides and isolates
    // (U+202A-U+202E, U+2066-U+2069), and the line and paragraph
    // separators; the marks beside them (U+200F) and U+2065 as they are.
    {"rlo\xe2\x80\xaetxt.exe \xe2\x81\xa6\xe2\x81\xa9 \xe2\x80\xa8\xe2\x80\xa9",
     "rlo\\xe2\\x80\\xaetxt.exe \\xe2\\x81\\xa6\\xe2\\x81\\xa9 \\xe2\\x80\\xa8\\xe2\\x80\\xa9",
     "rlo\\xe2\\x80\\xaetxt.exe \\xe2\\x81\\xa6\\xe2\\x81\\xa9 \\xe2\\x80\\xa8\\xe2\\x80\\xa9"},
    {"\xe2\x80\xaa\xe2\x80\x8f\xe2\x81\xa5", "\\xe2\\x80\\xaa\xe2\x80\x8f\xe2\x81\xa5",
     "\\xe2\\x80\\xaa\xe2\x80\x8f\xe2\x81\xa5"},
    // Bytes outside UTF-8: those of the 8-bit controls escaped, the rest
    // (Latin-1 letters) as they are.
    {"\x9b"
     "31m \xe9t\xe9 \x80\xbf",
     "\\x9b31m \xe9t\xe9 \\x80\xbf", "\\x9b31m \xe9t\xe9 \\x80\xbf"},
    // A sequence cut short, or that UTF-8 does not allow: its lead byte as
    // it is, then each byte alone.
    {"\xe2\x82\x1b", "\xe2\\x82\\x1b", "\xe2\\x82\\x1b"},
    {"\xe0\x80\x9b", "\xe0\\x80\\x9b", "\xe0\\x80\\x9b"},
    {"\xed\xa0\x80", "\xed\xa0\\x80", "\xed\xa0\\x80"},
    {"\xc0\x9b\xf5\x85", "\xc0\\x9b\xf5\\x85", "\xc0\\x9b\xf5\\x85"},
    {"end\xc2", "end\xc2", "end\xc2"},
    {"end\xf0\x9f\x8f", "end\xf0\\x9f\\x8f", "end\xf0\\x9f\\x8f"},
};

TEST(ControlCharactersTest, EachControlCharacterIsEscaped) {
    for (const auto& c : kCases) {
        EXPECT_EQ(ControlsEscaped(c.text), c.escaped) << c.escaped;
    }
}

// However the bytes come in pieces: a listing writes a name as it reads it.
TEST(ControlCharactersTest, AnOutputEscapesWhateverThePieces) {
    for (const auto& c : kCases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5000}}) {
            testing::StringOutput shown;
            ControlEscapingOutput out(shown);
            for (std::size_t at = 0; at < c.text.size(); at += piece) {
                out.Write(c.text.substr(at, piece));
            }
            out.Finish();
            EXPECT_EQ(shown.text, c.layout_kept) << c.escaped << " in pieces of " << piece;
        }
        // Built in place, as the conversion builds its lines.
        testing::StringOutput shown;
        ControlEscapingOutput out(shown);
        OutputBuffer::Room room = out.FreeRoom();
        ASSERT_LE(c.text.size(), static_cast<std::size_t>(room.limit - room.next));
        c.text.copy(room.next, c.text.size());
        out.Filled(room.next + c.text.size());
        out.Finish();
        EXPECT_EQ(shown.text, c.layout_kept) << c.escaped;
    }
    // More than is gathered at once.
    const std::string many(20000, '\x1b');
    testing::StringOutput shown;
    ControlEscapingOutput out(shown);
    out.Write(many);
    out.Finish();
    std::string escaped;
    for (std::size_t i = 0; i < many.size(); ++i) {
        escaped += "\\x1b";
    }
    EXPECT_EQ(shown.text, escaped);
}

// A name listed and shown on a terminal, pasted back, is the name again.
TEST(ControlCharactersTest, AShownNameReadsBackAsItsBytes) {
    for (const auto& c : kCases) {
        std::string listed;
        AppendListedName(listed, c.text, false);
        EXPECT_EQ(NameFromListed(ControlsEscaped(listed)), c.text) << c.escaped;
    }
    EXPECT_EQ(NameFromListed("\\x1B\\x7f\\x00"), "\x1b\x7f\0"s);
    for (const std::string broken : {"\\x", "\\x1", "\\xg0", "\\x0g", "\\X41"}) {
        EXPECT_EQ(NameFromListed(broken), std::nullopt) << broken;
    }
}

}  // namespace
}  // namespace ase2heat
