#include "box_pieces.hpp"

#include "box_text.hpp"
#include "window_text.hpp"

namespace {

// The most characters a piece holds: the reader looks at its clock between.
constexpr std::size_t kCharactersAPiece = 1 << 16;

}  // namespace

std::size_t BoxPieces::Characters() const {
    return static_cast<std::size_t>(::GetWindowTextLengthW(box_));
}

std::string BoxPieces::Bytes() const {
    const std::wstring text = TextOf(box_);
    std::string bytes;
    ase2heat::ui::AppendBoxBytesMarkingOthers(
        {reinterpret_cast<const char16_t*>(text.data()), text.size()}, bytes);
    return bytes;
}

void BoxPieces::Begin() {
    slices_.emplace(Characters());
}

// Straight from the edit control's own buffer (EM_GETHANDLE): WM_GETTEXT
// would copy the whole text at once, some 200 ms for a million lines. The
// buffer holds still while it is locked, and between pieces any change
// ends this reading (the window's BoxChanged).
ase2heat::ui::BoxSlices::Slice BoxPieces::ReadPiece() {
    const std::size_t length = Characters();
    const auto handle = reinterpret_cast<HLOCAL>(::SendMessageW(box_, EM_GETHANDLE, 0, 0));
    const auto* text =
        handle != nullptr ? static_cast<const char16_t*>(::LocalLock(handle)) : nullptr;
    if (text == nullptr) {
        // An edit control without a buffer of its own to lend: read whole.
        const std::wstring whole = TextOf(box_);
        return slices_->Read({reinterpret_cast<const char16_t*>(whole.data()), whole.size()},
                             whole.size());
    }
    const ase2heat::ui::BoxSlices::Slice slice = slices_->Read({text, length}, kCharactersAPiece);
    ::LocalUnlock(handle);
    return slice;
}

std::string BoxPieces::Take() {
    std::string bytes = slices_ ? slices_->TakeBytes() : std::string();
    slices_.reset();
    return bytes;
}
