#include "byte_stack.hpp"

#include <algorithm>
#include <cstring>

namespace ase2heat {

namespace {

// Bytes read from a spill at a time.
constexpr std::size_t kReadPiece = std::size_t{64} << 10;

}  // namespace

ByteStack::ByteStack(StackRoom room) : room_(room) {}

void ByteStack::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        if (room_.spill != nullptr && top_.size() >= room_.memory) {
            SpillBottom();
        }
        const std::size_t room = room_.spill == nullptr
                                     ? bytes.size()
                                     : std::max(room_.memory, top_.size()) - top_.size();
        const std::size_t n = std::min(std::max<std::size_t>(room, 1), bytes.size());
        top_.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

void ByteStack::SpillBottom() {
    if (!spill_) {
        spill_ = (*room_.spill)();
    }
    const std::size_t out = top_.size() - room_.memory / 2;
    spill_->Write(bottom_, std::string_view(top_).substr(0, out));
    top_.erase(0, out);
    bottom_ += out;
}

void ByteStack::Truncate(std::uint64_t size) {
    if (size >= bottom_) {
        top_.resize(static_cast<std::size_t>(size - bottom_));
        return;
    }
    // Below the memory: the top half of it is read back from the spill at
    // once, so that the pops that follow, record by record, are made in
    // memory.
    const auto back = static_cast<std::size_t>(std::min<std::uint64_t>(size, room_.memory / 2));
    top_.resize(back);
    bottom_ = size - back;
    if (back > 0) {
        spill_->Read(bottom_, top_.data(), back);
    }
}

void ByteStack::Read(std::uint64_t at, std::uint64_t size,
                     const std::function<void(std::string_view)>& take) const {
    if (at < bottom_) {
        std::string piece;
        while (size > 0 && at < bottom_) {
            piece.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>({size, bottom_ - at, std::uint64_t{kReadPiece}})));
            spill_->Read(at, piece.data(), piece.size());
            take(piece);
            at += piece.size();
            size -= piece.size();
        }
    }
    if (size > 0) {
        take(std::string_view(top_).substr(static_cast<std::size_t>(at - bottom_),
                                           static_cast<std::size_t>(size)));
    }
}

void ByteStack::Copy(std::uint64_t at, char* to, std::size_t size) const {
    Read(at, size, [&to](std::string_view piece) {
        std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
    });
}

bool ByteStack::Same(std::uint64_t a, std::uint64_t b, std::uint64_t size) const {
    // Nearly always both are in memory (a group's name just read, and the
    // last open group's): compared where they are, with nothing copied.
    if (std::min(a, b) >= bottom_) {
        return std::memcmp(top_.data() + (a - bottom_), top_.data() + (b - bottom_),
                           static_cast<std::size_t>(size)) == 0;
    }
    std::string from_a(static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadPiece)), '\0');
    std::string from_b(from_a.size(), '\0');
    for (std::uint64_t done = 0; done < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kReadPiece));
        Copy(a + done, from_a.data(), n);
        Copy(b + done, from_b.data(), n);
        if (std::memcmp(from_a.data(), from_b.data(), n) != 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace ase2heat
