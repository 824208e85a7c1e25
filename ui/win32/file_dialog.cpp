/*
 * Runs the common dialog on a buffer that starts with the last chosen name, and remembers a new
 * name only when one is chosen.
 */
#include "file_dialog.hpp"

#include <commdlg.h>

#include "wide_text.hpp"

FileDialog::FileDialog(Kind kind, const std::wstring& description, const std::wstring& pattern)
    : kind_(kind), filter_(description + L'\0' + pattern + L'\0') {}

std::optional<std::string> FileDialog::Choose(HWND owner) {
    // Room for the longest path Windows takes.
    std::wstring name = last_chosen_;
    // The dialog reads its starting name from this buffer and writes the choice over it.
    name.resize(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter_.c_str();
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    const BOOL chosen =
        kind_ == Kind::kOpen ? ::GetOpenFileNameW(&dialog) : ::GetSaveFileNameW(&dialog);
    if (!chosen) {
        return std::nullopt;
    }
    // Going through c_str() stops at the first NUL, dropping the buffer's unused tail.
    last_chosen_ = name.c_str();
    return ase2heat::native::Narrow(last_chosen_);
}
