#pragma once

// Drives a window's modal dialogs from inside their own modal loops, as a
// user answers them: a thread timer looks for the dialog expected, and does
// to it what a user would; and drops files on a window as the shell does.
// Shared by the window tests and the benchmark.

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "wide_text.hpp"

namespace ase2heat::testing::win32 {

inline std::wstring TextOf(HWND control) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Runs the window's messages for a while, as the message loop would: the
// shape preview, for one, reads the box once its changes pause.
inline void Pump(DWORD milliseconds) {
    const DWORD until = ::GetTickCount() + milliseconds;
    while (::GetTickCount() < until) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(5);
    }
}

inline std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// The first child of window, at any depth, of the given class.
inline HWND ChildOfClass(HWND window, const wchar_t* class_name) {
    struct Search {
        const wchar_t* class_name;
        HWND found;
    } search{class_name, nullptr};
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            if (_wcsicmp(ClassOf(child).c_str(), s->class_name) == 0) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

enum class DialogKind { kFile, kMessage, kShapes };

// The Shapes... chooser is captioned "Shapes"; a file dialog has a name
// field (as the chooser has its filter); a message box shows its text in
// the static control 0xFFFF.
inline bool IsKind(HWND dialog, DialogKind kind) {
    const bool shapes = TextOf(dialog) == L"Shapes";
    const bool file = !shapes && ChildOfClass(dialog, L"Edit") != nullptr;
    switch (kind) {
        case DialogKind::kFile:
            return file;
        case DialogKind::kMessage:
            return !shapes && !file && ::GetDlgItem(dialog, 0xFFFF) != nullptr;
        case DialogKind::kShapes:
            return shapes;
    }
    return false;
}

// A dialog of that kind this thread shows, other than one already handled
// (it stays up for a moment after its button is pressed).
inline HWND ShownDialog(DialogKind kind, HWND handled = nullptr) {
    struct Search {
        DialogKind kind;
        HWND handled;
        HWND found;
    } search{kind, handled, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) {
            auto* s = reinterpret_cast<Search*>(data);
            if (window != s->handled && ClassOf(window) == L"#32770" && ::IsWindowVisible(window) &&
                IsKind(window, s->kind)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Dialogs expected, each with what to do with it once it is up; a modal
// loop runs this thread's timer, which looks for them. The first expected
// dialog of a kind takes the next one of that kind to open. Gives up after
// a few seconds with nothing found, failing the test.
struct Expected {
    DialogKind kind;
    std::function<void(HWND)> action;
};
inline std::deque<Expected> expected_dialogs;
inline HWND last_handled = nullptr;
inline int attempts_left = 0;
inline UINT_PTR timer = 0;

inline void CALLBACK LookForDialogs(HWND, UINT, UINT_PTR, DWORD) {
    const HWND previous = ::IsWindow(last_handled) ? last_handled : nullptr;
    for (auto next = expected_dialogs.begin(); next != expected_dialogs.end(); ++next) {
        if (HWND dialog = ShownDialog(next->kind, previous)) {
            const Expected found = std::move(*next);
            expected_dialogs.erase(next);
            attempts_left = 500;
            last_handled = dialog;
            found.action(dialog);
            return;
        }
    }
    if (expected_dialogs.empty() || --attempts_left == 0) {
        ::KillTimer(nullptr, timer);
        timer = 0;
    }
}

// Forgets the dialogs still expected and stops looking for them; whether
// every one expected had opened.
inline bool ForgetExpectedDialogs() {
    const bool all_opened = expected_dialogs.empty();
    expected_dialogs.clear();
    ::KillTimer(nullptr, timer);
    timer = 0;
    return all_opened;
}

inline void WhenDialog(DialogKind kind, std::function<void(HWND)> action) {
    expected_dialogs.push_back({kind, std::move(action)});
    attempts_left = 500;
    if (timer == 0) {
        timer = ::SetTimer(nullptr, 0, 20, LookForDialogs);
    }
}

inline void Press(HWND dialog, int button) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
}

// Types name into the file dialog's name field and presses OK.
inline void ChooseInDialog(const std::string& name) {
    WhenDialog(DialogKind::kFile, [name](HWND dialog) {
        HWND edit = ChildOfClass(dialog, L"Edit");
        if (edit == nullptr) {
            // No name field: cancelled, which the caller sees as nothing chosen.
            Press(dialog, IDCANCEL);
            return;
        }
        ::SetWindowTextW(edit, ase2heat::native::Widen(name).c_str());
        Press(dialog, IDOK);
    });
}

inline void CancelDialog() {
    WhenDialog(DialogKind::kFile, [](HWND dialog) { Press(dialog, IDCANCEL); });
}

struct Report {
    std::string caption;
    std::string text;
    bool shown = false;
};

// Reads the error box that the command opens and closes it with OK.
inline void ReadErrorBox(Report& report) {
    WhenDialog(DialogKind::kMessage, [&report](HWND box) {
        // A message box shows its text in the static control 0xFFFF.
        report = {ase2heat::native::Narrow(TextOf(box)),
                  ase2heat::native::Narrow(TextOf(::GetDlgItem(box, 0xFFFF))), true};
        Press(box, IDOK);
    });
}

// paths dropped on window: WM_DROPFILES with what the shell hands a window
// when files are dropped on it, which the window frees.
inline void SendDrop(HWND window, const std::vector<std::string>& paths) {
    std::wstring names;
    for (const std::string& path : paths) {
        names += ase2heat::native::Widen(path) + L'\0';
    }
    names += L'\0';
    const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
                names.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    ::SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

}  // namespace ase2heat::testing::win32
