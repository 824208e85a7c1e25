/*
 * Converts between the system's code page and UTF-16, each way asking Windows for the size first
 * and then filling a string of that size. Decoding appends to the caller's text; encoding gives
 * the whole text or nullopt.
 */
#include "system_code_page.hpp"

#include <windows.h>

#include <climits>

namespace {

class AnsiCodePage final : public ase2heat::ui::CodePage {
  public:
    void AppendText(std::string_view bytes, std::u16string& to) const override {
        // Windows refuses a length of 0, and one past INT_MAX does not fit its int: to is left as
        // it was.
        if (bytes.empty() || bytes.size() > INT_MAX) {
            return;
        }
        const int size = static_cast<int>(bytes.size());
        const int wide = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
        const std::size_t at = to.size();
        // Text already in to is kept: with 3 units held and 2 to come, writing starts at index 3.
        to.resize(at + static_cast<std::size_t>(wide));
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(&to[at]),
                              wide);
    }

    // No best fit: a character the code page lacks is not written as a
    // look-alike ("e" for U+0113) that would match other names.
    std::optional<std::string> Bytes(std::u16string_view text) const override {
        // Answered here, since the call's 0 for an empty text would read as a failure below.
        if (text.empty()) {
            return std::string();
        }
        if (text.size() > INT_MAX) {
            return std::nullopt;
        }
        const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
        const int wide_size = static_cast<int>(text.size());
        BOOL lossy = FALSE;
        const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, wide_size,
                                               nullptr, 0, nullptr, &lossy);
        // One character replaced by the default refuses the whole text.
        if (size <= 0 || lossy) {
            return std::nullopt;
        }
        std::string bytes(static_cast<std::size_t>(size), '\0');
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, wide_size, bytes.data(), size,
                              nullptr, &lossy);
        if (lossy) {
            return std::nullopt;
        }
        return bytes;
    }
};

}  // namespace

const ase2heat::ui::CodePage& SystemCodePage() {
    static const AnsiCodePage code_page;
    return code_page;
}
