#pragma once

#include <windows.h>

#include <string>

#include "box_text.hpp"

// Pastes the clipboard's text into an edit control as the box's lines
// (WithBoxLineBreaks): the control shows only CR LF as a line break, and
// would show the lines of a paste that a lone CR or LF ends as one line,
// where the Qt box shows each. The paste can be undone, as the control's
// own. Returns false, pasting nothing, when the clipboard holds no text.
inline bool PasteAsBoxLines(HWND box) {
    if (!::OpenClipboard(box)) {
        return false;
    }
    std::u16string pasted;
    bool text = false;
    if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* characters = static_cast<const char16_t*>(::GlobalLock(data))) {
            pasted = characters;
            text = true;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    if (!text) {
        return false;
    }
    const std::u16string lines = ase2heat::ui::WithBoxLineBreaks(pasted);
    ::SendMessageW(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(lines.c_str()));
    return true;
}
