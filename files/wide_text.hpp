#pragma once

#include <string>
#include <string_view>

// Windows names files in UTF-16; the converter carries every name as UTF-8
// bytes and turns it into UTF-16 only where it calls the system. (File
// contents are never converted: they stay bytes.)
namespace ase2heat::native {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace ase2heat::native
