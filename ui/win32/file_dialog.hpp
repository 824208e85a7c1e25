#pragma once

#include <windows.h>

#include <optional>
#include <string>

// A common open or save dialog with one file type. It accepts any name (a
// missing input is reported by Browse; Save As replaces without asking) and
// offers, each time it opens, the name last chosen in it.
class FileDialog {
  public:
    enum class Kind { kOpen, kSave };

    FileDialog(Kind kind, const std::wstring& description, const std::wstring& pattern);

    // The chosen name in UTF-8, or nothing when the user cancels.
    std::optional<std::string> Choose(HWND owner);

  private:
    Kind kind_;
    // "description\0pattern\0", ended by the string's own NUL.
    std::wstring filter_;
    std::wstring last_chosen_;
};
