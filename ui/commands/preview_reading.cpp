#include "preview_reading.hpp"

#include <algorithm>

#include "box_text.hpp"

namespace ase2heat::ui {

bool PreviewReading::BoxChanged(bool shown) {
    // A reading under way is of a text the box no longer has.
    ++number_;
    cancel_->store(true);
    reading_ = false;
    waiting_ = shown;
    stale_ = stale_ || !shown;  // read when shown: a hidden preview costs nothing
    return shown;
}

PreviewReading::Reading PreviewReading::Start(std::size_t box_characters) {
    cancel_->store(true);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    waiting_ = false;
    stale_ = false;
    reading_ = true;
    return {++number_, box_characters <= kMostCharactersReadAtOnce, cancel_};
}

bool PreviewReading::Arrived(std::uint64_t number) {
    if (number != number_ || !reading_) {
        return false;  // the box changed since
    }
    reading_ = false;
    return true;
}

void PreviewReading::Cancel() {
    ++number_;
    cancel_->store(true);
    reading_ = false;
}

BoxSlices::BoxSlices(std::size_t box_characters) : length_(box_characters) {
    bytes_.reserve(box_characters);
}

BoxSlices::Slice BoxSlices::Read(std::u16string_view box, std::size_t most) {
    if (box.size() != length_) {
        return Slice::kBoxChanged;
    }
    const std::size_t n = std::min(most, length_ - read_);
    AppendBoxBytesMarkingOthers(box.substr(read_, n), bytes_);
    read_ += n;
    return read_ == length_ ? Slice::kDone : Slice::kMore;
}

}  // namespace ase2heat::ui
