#include "file_settling.hpp"

#include <algorithm>

namespace ase2heat {

FileSettling::FileSettling(std::chrono::milliseconds settling_time)
    : settling_time_(settling_time) {}

void FileSettling::Look(const FileLook& look, TimePoint now, std::chrono::milliseconds still_for) {
    // An identity learned for a look that did not know it: the same file
    // (all else alike), so that one renamed over it later differs.
    if (handled_ && handled_->identity == 0 && *handled_ == look) {
        handled_->identity = look.identity;
    }
    if (looked_ && look == current_) {
        if (current_.identity == 0) {
            current_.identity = look.identity;
        }
        return;  // still the same: the wait goes on from when it was first seen
    }
    looked_ = true;
    current_ = look;
    still_since_ = now - std::clamp(still_for, std::chrono::milliseconds(0), settling_time_);
}

bool FileSettling::Settled(TimePoint now) const {
    return looked_ && current_.state == FileLook::State::kPresent &&
           now - still_since_ >= settling_time_;
}

bool FileSettling::Changed() const {
    using State = FileLook::State;
    return looked_ && (current_.state == State::kBusy ||
                       (current_.state == State::kPresent && current_ != handled_));
}

bool FileSettling::Read(const FileLook& before, const FileLook& after, TimePoint now) {
    // Whole only when what was opened is the look that settled, and it
    // held still until the last byte was read. A look seen first at
    // opening may be a writer's pause: it has not settled.
    const bool kept =
        before.state == FileLook::State::kPresent && before == current_ && after == before;
    Look(before, now);
    Look(after, now);
    if (kept) {
        handled_ = current_;  // after, with any identity before knew
    }
    return kept;
}

std::optional<FileSettling::TimePoint> FileSettling::NextDecision(TimePoint now) const {
    if (!Changed() || current_.state != FileLook::State::kPresent) {
        return std::nullopt;
    }
    return std::max(now, still_since_ + settling_time_);
}

}  // namespace ase2heat
