#include "ase_line_reader.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace ase2heat {

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfText = '\x1A';
constexpr std::size_t kNoneDropped = static_cast<std::size_t>(-1);
// What the bytes after the data hold: neither a line byte nor a separator.
constexpr char kPadding = '\0';

}  // namespace

AseLineReader::AseLineReader(ByteSource& source, std::size_t block_size, CondenseLine condense)
    : source_(source),
      block_size_(block_size > 0 ? block_size : 1),
      buffer_size_(block_size_ + kReadableFromLineStart),
      condense_(condense),
      masks_(new BlockMasks[kWindowBlocks + 1]),
      separator_bits_(new char[(kWindowBlocks + 1) * 8]),
      line_byte_offsets_(new std::uint32_t[kWindowBlocks * kBlockBytes + 2]) {
    buffer_.reset(static_cast<char*>(std::malloc(buffer_size_)));
    if (!buffer_) {
        throw std::bad_alloc();
    }
}

// The general path: the next line, from pos_ on, by every rule. Then the
// listed path's place is put at the window's first line byte after it
// (the list may have been made anew meanwhile, or the line may have passed
// listed bytes, such as a stray CR).
bool AseLineReader::ReadLine(std::string_view& line) {
    const bool more = AssembleLine(line);
    assert(pos_ >= window_start_);
    const std::uint32_t* const offsets = line_byte_offsets_.get();
    const std::size_t from = pos_ - window_start_;
    next_line_byte_ = static_cast<std::size_t>(
        std::lower_bound(offsets, offsets + line_byte_count_, from) - offsets);
    // The listed path reads the byte before each LF it takes.
    assert(next_line_byte_ == line_byte_count_ || pos_ > 0);
    return more;
}

bool AseLineReader::AssembleLine(std::string_view& line) {
    LineInProgress in_progress{pos_, kNoneDropped, pos_, pos_};
    while (!finished_) {
        const std::size_t at = FindLineByte(in_progress.search_from);
        if (at == end_) [[unlikely]] {
            switch (Fill(in_progress)) {
                case Filled::kMore:
                    break;
                case Filled::kSettled:
                    line = {buffer_.get(), in_progress.kept_end};
                    return true;
                case Filled::kEndOfInput:
                    Finish();
                    line = EndLineAt(in_progress, end_);
                    return !line.empty();
            }
        } else if (buffer_.get()[at] == kLineFeed) {
            line = EndLineAt(in_progress, at);
            pos_ = at + 1;
            return true;
        } else if (buffer_.get()[at] == kCarriageReturn) {
            // A CR that is the data's last byte is dropped: if an LF comes
            // next, the line ends there just the same.
            if (at + 1 < end_ && buffer_.get()[at + 1] == kLineFeed) {
                line = EndLineAt(in_progress, at);
                pos_ = at + 2;
                return true;
            }
            DropByteAt(in_progress, at);
        } else {
            Finish();
            line = EndLineAt(in_progress, at);
            return !line.empty();
        }
    }
    return false;
}

// The first line byte in [from, end_), or end_. The padding after the data
// holds no line byte, so a bit found is one of the data's.
std::size_t AseLineReader::FindLineByte(std::size_t from) {
    while (from < end_) {
        if (from >= window_start_ + window_blocks_ * kBlockBytes) {
            ClassifyFrom(from);
        }
        const std::size_t offset = from - window_start_;
        const std::size_t shift = offset % kBlockBytes;
        const BlockMasks& masks = masks_[offset / kBlockBytes];
        const std::uint64_t bits = (masks.line_ends | masks.carriage_returns) >> shift;
        if (bits != 0) {
            assert(from + LowestBit(bits) < end_);
            return from + LowestBit(bits);
        }
        from += kBlockBytes - shift;
    }
    return end_;
}

// Classifies the blocks from `from` to the end of the data, a window's worth
// at most. The last block may reach past end_, into the padding after the
// data, which holds no line byte.
void AseLineReader::ClassifyFrom(std::size_t from) {
    const std::size_t blocks =
        std::min(kWindowBlocks, (end_ - from + kBlockBytes - 1) / kBlockBytes);
    ClassifyBlocks(buffer_.get() + from, blocks, masks_.get());
    masks_[blocks] = {0, 0, 0};
    window_start_ = from;
    window_blocks_ = blocks;
    ListLineBytes();
    bytes_searched_ += std::min(blocks * kBlockBytes, end_ - from);
}

// Lists where the window's line bytes stand (all before end_: the padding
// has none). A CR just before an LF or a Ctrl-Z is left out: the listed
// path looks at the byte before each LF, so a CR LF file lists one byte a
// line; every Ctrl-Z is listed. A block's first two are written whether or not they exist (the list
// has room for two entries more than a window's bytes), which leaves the loop without a branch that
// depends on the data for lines longer than 32 bytes.
void AseLineReader::ListLineBytes() {
    // In locals: the separator bits are stored as bytes, which the compiler
    // must assume may change any member.
    const BlockMasks* const masks = masks_.get();
    const std::size_t blocks = window_blocks_;
    char* const separator_bits = separator_bits_.get();
    std::uint32_t* const offsets = line_byte_offsets_.get();
    std::size_t count = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::uint64_t line_ends = masks[k].line_ends;
        const std::uint64_t before_line_ends = line_ends >> 1 | masks[k + 1].line_ends << 63;
        const std::uint64_t bits = line_ends | (masks[k].carriage_returns & ~before_line_ends);
        const auto block_start = static_cast<std::uint32_t>(k * kBlockBytes);
        StoreLittleEndian8(separator_bits + 8 * k, masks[k].separators);
        // Where the bits have run out, LowestBit gives 63: written, not counted.
        std::uint64_t rest = bits & (bits - 1);
        offsets[count] = block_start + LowestBit(bits);
        offsets[count + 1] = block_start + LowestBit(rest);
        count += (bits != 0) + (rest != 0);
        for (rest &= rest - 1; rest != 0; rest &= rest - 1) {
            offsets[count++] = block_start + LowestBit(rest);
        }
    }
    StoreLittleEndian8(separator_bits + 8 * blocks, 0);
    line_byte_count_ = count;
    next_line_byte_ = 0;
}

// Closes the gap a dropped byte leaves by moving the bytes since the last
// drop down onto it, so each byte moves at most once per line. The bytes
// from the search on stay where they were classified.
void AseLineReader::DropByteAt(LineInProgress& line, std::size_t at) {
    if (line.kept_end == kNoneDropped) {
        line.kept_end = at;
    } else {
        std::memmove(buffer_.get() + line.kept_end, buffer_.get() + line.unmoved,
                     at - line.unmoved);
        line.kept_end += at - line.unmoved;
    }
    line.unmoved = at + 1;
    line.search_from = at + 1;
}

void AseLineReader::Grow() {
    const std::size_t size = DataCapacity() * 2 + kReadableFromLineStart;
    char* const grown = static_cast<char*>(std::realloc(buffer_.get(), size));
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    static_cast<void>(buffer_.release());
    buffer_.reset(grown);
    buffer_size_ = size;
}

// Reads what the source gives, up to block_size_ bytes, into the buffer at
// at, and pads the block after it (the room padding.hpp keeps); 0 at the end of the input. Reads
// stay that size however large the buffer grows, so only the bytes of the line it holds take
// memory. The data then ends where the read did: only FindLineByte classifies, and only below end_,
// after a read.
std::size_t AseLineReader::ReadAt(std::size_t at) {
    const std::size_t n =
        source_.Read(buffer_.get() + at, std::min(DataCapacity() - at, block_size_));
    std::memset(buffer_.get() + at + n, kPadding, kBlockBytes);
    return n;
}

std::string_view AseLineReader::EndLineAt(LineInProgress& line, std::size_t at) {
    std::size_t line_end = at;
    if (line.kept_end != kNoneDropped) {
        DropByteAt(line, at);
        line_end = line.kept_end;
    }
    return {buffer_.get() + line.start, line_end - line.start};
}

// Moves the unfinished line to the front of the buffer and reads more bytes
// after it. Everything up to the end of the buffer has been searched by now,
// and the search resumes at the new bytes. A line that fills more than half
// the buffer is condensed first; the buffer grows when what is left of it
// still fills more than a quarter, so reads stay large and a line is
// condensed again only once as many bytes again have come.
AseLineReader::Filled AseLineReader::Fill(LineInProgress& line) {
    ForgetClassification();
    if (line.kept_end != kNoneDropped) {
        std::memmove(buffer_.get() + line.kept_end, buffer_.get() + line.unmoved,
                     end_ - line.unmoved);
        end_ = line.kept_end + (end_ - line.unmoved);
        line.unmoved = line.kept_end = end_;
    }
    const std::size_t shift = line.start;
    if (shift > 0) {
        std::memmove(buffer_.get(), buffer_.get() + shift, end_ - shift);
    }
    end_ -= shift;
    line.unmoved -= shift;
    if (line.kept_end != kNoneDropped) {
        line.kept_end -= shift;
    }
    line.start = 0;
    if (end_ > DataCapacity() / 2) {
        if (condense_ != nullptr) {
            const Condensed condensed = condense_(buffer_.get(), end_);
            // The buffer now holds nothing but the condensed line, every
            // byte of it final.
            end_ = line.unmoved = condensed.size;
            if (condensed.settled) {
                line.kept_end = end_;
                SkipRestOfLine(end_);
                return Filled::kSettled;
            }
            if (line.kept_end != kNoneDropped) {
                line.kept_end = end_;
            }
        }
        if (end_ > DataCapacity() / 4) {
            Grow();
        }
    }
    line.search_from = end_;
    const std::size_t n = ReadAt(end_);
    end_ += n;
    return n > 0 ? Filled::kMore : Filled::kEndOfInput;
}

// Reads on past a settled line after its first keep bytes, into the rest of
// the buffer: its bytes are searched for the line's end but not kept. The
// next line starts after that end, where it was read.
void AseLineReader::SkipRestOfLine(std::size_t keep) {
    if (keep > DataCapacity() / 2) {
        Grow();
    }
    for (;;) {
        ForgetClassification();
        const std::size_t n = ReadAt(keep);
        end_ = keep + n;
        if (n == 0) {
            Finish();
            return;
        }
        // A CR on the way is dropped with the rest.
        for (std::size_t at = FindLineByte(keep); at < end_; at = FindLineByte(at + 1)) {
            if (buffer_.get()[at] == kEndOfText) {
                Finish();
                return;
            }
            if (buffer_.get()[at] == kLineFeed) {
                pos_ = at + 1;
                return;
            }
        }
    }
}

}  // namespace ase2heat
