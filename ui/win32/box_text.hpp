#pragma once

#include <string>
#include <string_view>

// The output box's text as bytes and back, one character per byte
// (Latin-1), like the Qt window's. An edit control's text ends at its first
// NUL, so a NUL byte shows as U+2400 (the symbol for NUL) and is saved as
// a NUL again; no other character stands for a byte.

// Appends the characters that show bytes to text.
void AppendBoxText(std::string_view bytes, std::wstring& text);

// The bytes the box's text stands for. Throws NotSingleByteError for a
// character no byte stands for.
std::string BoxTextBytes(std::wstring_view text);
