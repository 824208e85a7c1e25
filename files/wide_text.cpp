/*
 * Converts text between UTF-8 and UTF-16 through Windows, with one call to measure the result and
 * a second to fill it.
 */
#include "wide_text.hpp"

#include <windows.h>

namespace ase2heat::native {

std::wstring Widen(std::string_view utf8) {
    // The system call takes a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) {
        return {};
    }
    // With the length passed, the view needs no terminator and the result counts none.
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(),
                          static_cast<int>(wide.size()));
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    std::string narrow(
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(),
                          static_cast<int>(narrow.size()), nullptr, nullptr);
    return narrow;
}

}  // namespace ase2heat::native
