#include "ase_line_reader.hpp"

#include <cstring>
#include <utility>

#include "simd.hpp"

namespace ase2heat {

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = '\x1A';
constexpr std::size_t kNotDropped = static_cast<std::size_t>(-1);

bool IsLineByte(char c) {
    return c == kLineFeed || c == kCarriageReturn || c == kEndOfText;
}

// The first LF, CR or Ctrl-Z in [p, end), or end. Every input byte passes
// through here, so it tests sixteen at a time where the CPU allows.
const char* FindLineByte(const char* p, const char* end) {
#if defined(ASE2HEAT_SSE2)
    const __m128i lf = _mm_set1_epi8(kLineFeed);
    const __m128i cr = _mm_set1_epi8(kCarriageReturn);
    const __m128i eot = _mm_set1_epi8(kEndOfText);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, eot));
        if (const int mask = _mm_movemask_epi8(hits)) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
    }
#endif
    while (p < end && !IsLineByte(*p)) {
        ++p;
    }
    return p;
}

}  // namespace

AseLineReader::AseLineReader(ByteSource& source, std::size_t block_size, SettledByPrefix settled)
    : source_(source),
      buffer_size_((block_size > 0 ? block_size : 1) + kReadableFromLineStart),
      settled_(settled) {
    buffer_.reset(new char[buffer_size_]);
}

bool AseLineReader::NextLine(std::string_view& line) {
    Cut cut{pos_, kNotDropped, pos_, pos_};
    while (!finished_) {
        const char* base = buffer_.get();
        const std::size_t at = FindLineByte(base + cut.search, base + end_) - base;
        if (at == end_) [[unlikely]] {
            bytes_searched_ += end_ - cut.search;
            switch (Fill(cut)) {
                case Filled::kMore:
                    break;
                case Filled::kCutShort:
                    line = {buffer_.get(), pos_};
                    return true;
                case Filled::kEndOfInput:
                    finished_ = true;
                    line = EndLineAt(cut, end_);
                    return !line.empty();
            }
        } else if (buffer_[at] == kLineFeed) {
            line = EndLineAt(cut, at);
            pos_ = at + 1;
            return true;
        } else if (buffer_[at] == kCarriageReturn) {
            if (at + 1 < end_ && buffer_[at + 1] == kLineFeed) {
                line = EndLineAt(cut, at);
                pos_ = at + 2;
                return true;
            }
            DropByteAt(cut, at);
        } else {
            finished_ = true;
            line = EndLineAt(cut, at);
            return !line.empty();
        }
    }
    return false;
}

// Closes the gap a dropped byte leaves by moving the bytes since the last
// drop down onto it, so each byte moves at most once per line.
void AseLineReader::DropByteAt(Cut& cut, std::size_t at) {
    if (cut.kept == kNotDropped) {
        cut.kept = at;
    } else {
        std::memmove(buffer_.get() + cut.kept, buffer_.get() + cut.scan, at - cut.scan);
        cut.kept += at - cut.scan;
    }
    cut.scan = at + 1;
    cut.search = at + 1;
}

void AseLineReader::Grow() {
    const std::size_t size = DataCapacity() * 2 + kReadableFromLineStart;
    std::unique_ptr<char[]> grown(new char[size]);
    std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    buffer_size_ = size;
}

std::string_view AseLineReader::EndLineAt(Cut& cut, std::size_t at) {
    std::size_t line_end = at;
    if (cut.kept != kNotDropped) {
        DropByteAt(cut, at);
        line_end = cut.kept;
    }
    return {buffer_.get() + cut.start, line_end - cut.start};
}

// Moves the unfinished line to the front of the buffer and reads more bytes
// after it, growing the buffer when the line leaves less than half of it
// free, so reads stay large. Everything up to the end of the buffer has been
// searched by now, and the search resumes at the new bytes. A line that
// would make the buffer grow is first offered to settled_.
AseLineReader::Filled AseLineReader::Fill(Cut& cut) {
    if (cut.kept != kNotDropped) {
        std::memmove(buffer_.get() + cut.kept, buffer_.get() + cut.scan, end_ - cut.scan);
        end_ = cut.kept + (end_ - cut.scan);
        cut.scan = cut.kept = end_;
    }
    const std::size_t shift = cut.start;
    if (shift > 0) {
        std::memmove(buffer_.get(), buffer_.get() + shift, end_ - shift);
    }
    end_ -= shift;
    cut.scan -= shift;
    if (cut.kept != kNotDropped) {
        cut.kept -= shift;
    }
    cut.start = 0;
    if (end_ > DataCapacity() / 2) {
        // The bytes past the first half hold no line end, so dropping them
        // leaves the line cut there, and the rest of the buffer to read into.
        const std::size_t half = DataCapacity() / 2;
        if (settled_ != nullptr && settled_({buffer_.get(), half})) {
            end_ = half;
            SkipRestOfLine();
            return Filled::kCutShort;
        }
        Grow();
    }
    cut.search = end_;
    const std::size_t n = source_.Read(buffer_.get() + end_, DataCapacity() - end_);
    end_ += n;
    return n > 0 ? Filled::kMore : Filled::kEndOfInput;
}

// Reads on past a line cut short at end_: its bytes are searched for the
// line's end but not kept. What follows the line's end is moved down
// behind the kept part, where the next line starts.
void AseLineReader::SkipRestOfLine() {
    const std::size_t keep = end_;
    char* const room = buffer_.get() + keep;
    pos_ = keep;
    for (;;) {
        const std::size_t n = source_.Read(room, DataCapacity() - keep);
        if (n == 0) {
            finished_ = true;
            return;
        }
        for (const char* p = room;;) {
            const char* hit = FindLineByte(p, room + n);
            if (hit == room + n) {
                bytes_searched_ += static_cast<std::size_t>(hit - p);
                break;
            }
            if (*hit == kEndOfText) {
                finished_ = true;
                return;
            }
            if (*hit == kLineFeed) {
                const std::size_t rest = static_cast<std::size_t>(room + n - (hit + 1));
                std::memmove(room, hit + 1, rest);
                end_ = keep + rest;
                return;
            }
            // A CR: dropped with the rest.
            p = hit + 1;
        }
    }
}

}  // namespace ase2heat
