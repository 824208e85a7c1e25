#include "ase_line_reader.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace ase2heat {

namespace {

// What the bytes after the data hold: neither a stop byte nor a separator.
constexpr char kPadding = '\0';

}  // namespace

AseLineReader::AseLineReader(ByteSource& source, std::size_t read_size, CondenseLine condense)
    : source_(source),
      read_size_(read_size > 0 ? read_size : 1),
      // Room for a line in progress in front of the bytes read ahead, in
      // both buffers, from a source that may read ahead.
      buffer_size_(read_size_ + kReadableFromLineStart +
                   (source.ReadsAhead() ? kLineRoomAhead : 0)),
      condense_(condense),
      first_buffer_size_(buffer_size_),
      masks_(new BlockMasks[kBatchBlocks + 1]),
      separator_bits_(new char[(kBatchBlocks + 1) * 8]),
      stop_offsets_(new std::uint32_t[kListSize]) {
    buffer_.reset(static_cast<char*>(std::malloc(buffer_size_)));
    if (!buffer_) {
        throw std::bad_alloc();
    }
}

AseLineReader::~AseLineReader() {
    CancelReadAhead();
}

void AseLineReader::Restart() {
    CancelReadAhead();
    if (buffer_size_ != first_buffer_size_) {
        // Shrinking cannot fail to find room, but may still move the bytes.
        char* const shrunk = static_cast<char*>(std::realloc(buffer_.get(), first_buffer_size_));
        if (shrunk != nullptr) {
            static_cast<void>(buffer_.release());
            buffer_.reset(shrunk);
            buffer_size_ = first_buffer_size_;
        }
    }
    pos_ = end_ = 0;
    finished_ = ended_at_ctrl_z_ = false;
    ForgetClassification();
    bytes_searched_ = bytes_read_ = 0;
    ahead_.reset();
    ahead_size_ = ahead_next_ = ahead_end_ = 0;
    source_ended_ = false;
}

// The general path: the next line, from pos_ on, by every rule. Then the
// listed path's place is put at the batch's first listed byte after it
// (the list may have been made anew meanwhile, or the line may have passed
// listed bytes, such as a stray CR).
bool AseLineReader::ReadLine(std::string_view& line) {
    const bool more = AssembleLine(line);
    // A list that is not used up was made from a place at or after the
    // line's start, and the line ended after that place.
    assert(stop_count_ == 0 || pos_ >= batch_start_);
    const std::uint32_t* const offsets = stop_offsets_.get();
    const std::size_t from = pos_ - batch_start_;
    next_stop_ = stop_count_ == 0
                     ? 0
                     : static_cast<std::size_t>(
                           std::lower_bound(offsets, offsets + stop_count_, from) - offsets);
    CheckPlace();
    return more;
}

bool AseLineReader::AssembleLine(std::string_view& line) {
    LineInProgress in_progress{pos_, kNoneDropped, pos_, pos_};
    while (!finished_) {
        CheckLine(in_progress);
        const std::size_t at = FindStopByte(in_progress.search_from);
        if (at == end_) [[unlikely]] {
            switch (Fill(in_progress)) {
                case FillOutcome::kMore:
                    break;
                case FillOutcome::kSettled:
                    line = {buffer_.get(), in_progress.kept_end};
                    return true;
                case FillOutcome::kEndOfInput:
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
            Finish(true);
            line = EndLineAt(in_progress, at);
            return !line.empty();
        }
    }
    return false;
}

// The first stop byte in [from, end_), or end_. The padding after the data
// holds no stop byte, so a bit found is one of the data's.
std::size_t AseLineReader::FindStopByte(std::size_t from) {
    while (from < end_) {
        if (from >= batch_start_ + batch_blocks_ * kBlockBytes) {
            ClassifyFrom(from);
        }
        const std::size_t offset = from - batch_start_;
        const std::size_t shift = offset % kBlockBytes;
        const BlockMasks& masks = masks_[offset / kBlockBytes];
        const std::uint64_t bits = (masks.line_feeds_and_ctrl_zs | masks.carriage_returns) >> shift;
        if (bits != 0) {
            assert(from + LowestBit(bits) < end_);
            return from + LowestBit(bits);
        }
        from += kBlockBytes - shift;
    }
    return end_;
}

// Classifies the blocks from `from` to the end of the data, kBatchBlocks at
// most, as the new batch. The last block may reach past end_, into the
// padding after the data, which holds no stop byte.
void AseLineReader::ClassifyFrom(std::size_t from) {
    const std::size_t blocks =
        std::min(kBatchBlocks, (end_ - from + kBlockBytes - 1) / kBlockBytes);
    ClassifyBlocks(buffer_.get() + from, blocks, masks_.get());
    masks_[blocks] = {0, 0, 0};
    batch_start_ = from;
    batch_blocks_ = blocks;
    ListStopBytes();
    bytes_searched_ += std::min(blocks * kBlockBytes, end_ - from);
}

// Lists where the batch's stop bytes stand (all before end_: the padding
// has none): every LF and Ctrl-Z, and every CR but one just before an LF or
// a Ctrl-Z. The listed path looks at the byte before each LF it takes, so a
// CR LF file lists one byte a line; it stops at a Ctrl-Z, and the general
// path then finds a CR before it from the bits and drops it.
//
// A block's first two entries are written whether or not it has two stop
// bytes, which leaves the loop without a branch that depends on the data
// for lines longer than 32 bytes. They stay in the list: before block k at
// most 64k entries are counted, so they land at 64k + 1 at most, among the
// block's own 64 entries; the highest entry ever written is the last
// block's last.
void AseLineReader::ListStopBytes() {
    // In locals: the separator bits are stored as bytes, which the compiler
    // must assume may change any member.
    const BlockMasks* const masks = masks_.get();
    const std::size_t blocks = batch_blocks_;
    char* const separator_bits = separator_bits_.get();
    std::uint32_t* const offsets = stop_offsets_.get();
    std::size_t count = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::uint64_t line_feeds_and_ctrl_zs = masks[k].line_feeds_and_ctrl_zs;
        // The bytes just before those, the next block's first byte included.
        const std::uint64_t before_them =
            line_feeds_and_ctrl_zs >> 1 | masks[k + 1].line_feeds_and_ctrl_zs << 63;
        const std::uint64_t bits =
            line_feeds_and_ctrl_zs | (masks[k].carriage_returns & ~before_them);
        const auto block_start = static_cast<std::uint32_t>(k * kBlockBytes);
        StoreLittleEndian8(separator_bits + 8 * k, masks[k].separators);
        // Where the bits have run out, LowestBit gives 63: written, not counted.
        std::uint64_t rest = ClearLowestBit(bits);
        assert(count <= k * kBlockBytes && count + 1 < kListSize);
        offsets[count] = block_start + LowestBit(bits);
        offsets[count + 1] = block_start + LowestBit(rest);
        count += (bits != 0) + (rest != 0);
        for (rest = ClearLowestBit(rest); rest != 0; rest = ClearLowestBit(rest)) {
            offsets[count++] = block_start + LowestBit(rest);
        }
    }
    StoreLittleEndian8(separator_bits + 8 * blocks, 0);
    stop_count_ = count;
    next_stop_ = 0;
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

// Reads what the source gives, up to read_size_ bytes, into the buffer at
// at, and pads the block after it (the room padding.hpp keeps); 0 at the end
// of the input. Reads stay that size however large the buffer grows, so only
// the bytes of the line it holds take memory. The data then ends where the
// read did: only FindStopByte classifies, and only below end_, after a read.
std::size_t AseLineReader::ReadAt(std::size_t at) {
    char* const to = buffer_.get() + at;
    const std::size_t size = std::min(DataCapacity() - at, read_size_);
    std::size_t n = 0;
    if (ahead_) {
        n = TakeAheadBytes(to, size);
    } else {
        n = source_.Read(to, size);
        bytes_read_ += n;
        source_ended_ = n == 0;
        MaybeStartReadingAhead();
    }
    std::memset(to + n, kPadding, kBlockBytes);
    return n;
}

// Once the input has given a full read, more is likely to come: from then
// on, a source that reads ahead fills a second buffer while the reader works
// on the first.
void AseLineReader::MaybeStartReadingAhead() {
    if (ahead_ || no_room_ahead_ || source_ended_ || bytes_read_ < read_size_ ||
        !source_.ReadsAhead()) {
        return;
    }
    // Where a limit on the program's memory leaves no room for it, the
    // input is read in turn, as from a source that does not read ahead.
    ahead_size_ = read_size_ + kReadableFromLineStart + kLineRoomAhead;
    ahead_.reset(static_cast<char*>(std::malloc(ahead_size_)));
    if (!ahead_) {
        no_room_ahead_ = true;
        ahead_size_ = 0;
        return;
    }
    StartReadAhead();
}

// Has the source start the next read into the second buffer, behind the
// room for a line in progress; nothing once the input has ended.
void AseLineReader::StartReadAhead() {
    ahead_next_ = ahead_end_ = kLineRoomAhead;
    if (source_ended_ || finished_) {
        return;
    }
    assert(!read_ahead_started_ && ahead_size_ >= kLineRoomAhead + read_size_ + kBlockBytes);
    source_.StartRead(ahead_.get() + kLineRoomAhead, read_size_);
    read_ahead_started_ = true;
}

// Waits for the read started ahead, whose bytes are then the second buffer's
// [ahead_next_, ahead_end_); 0 at the end of the input.
std::size_t AseLineReader::FinishReadAhead() {
    if (!read_ahead_started_) {
        return 0;
    }
    // Started until Read has given its result: a Read that throws may do so
    // before the read is over (a reading given up), and the destructor then
    // cancels it, so that the source never writes into the buffer freed
    // there. After a Read that threw once the read was over, that cancel
    // does nothing.
    const std::size_t n = source_.Read(ahead_.get() + kLineRoomAhead, read_size_);
    read_ahead_started_ = false;
    bytes_read_ += n;
    source_ended_ = n == 0;
    ahead_next_ = kLineRoomAhead;
    ahead_end_ = kLineRoomAhead + n;
    return n;
}

void AseLineReader::CancelReadAhead() noexcept {
    if (read_ahead_started_) {
        source_.CancelRead();
        read_ahead_started_ = false;
    }
}

// Copies up to size bytes that were read ahead to `to`, waiting for the read
// when none are left, and starts the next read once all are taken; 0 at the
// end of the input. For lines too long to trade buffers under.
std::size_t AseLineReader::TakeAheadBytes(char* to, std::size_t size) {
    if (ahead_next_ == ahead_end_ && FinishReadAhead() == 0) {
        return 0;
    }
    const std::size_t n = std::min(size, ahead_end_ - ahead_next_);
    std::memcpy(to, ahead_.get() + ahead_next_, n);
    ahead_next_ += n;
    if (ahead_next_ == ahead_end_) {
        StartReadAhead();
    }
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

// Makes room for more of the unfinished line and reads more bytes after it,
// once everything up to the end of the data has been searched; the search
// resumes at the new bytes. The bytes are moved, so the batch no longer
// describes them. When reading ahead, a line that fits in front of the
// bytes read ahead goes there (TradeBuffers); any other line goes to the
// front of the buffer, to make room there (MakeRoom).
AseLineReader::FillOutcome AseLineReader::Fill(LineInProgress& line) {
    ForgetClassification();
    CloseGap(line);
    if (ahead_ && ahead_next_ == ahead_end_ &&
        end_ - line.start <= std::min(kLineRoomAhead, DataCapacity() / 2)) {
        return TradeBuffers(line);
    }
    // To the front of the buffer.
    const std::size_t from = line.start;
    PlaceLineAt(line, 0);
    if (from > 0) {
        std::memmove(buffer_.get(), buffer_.get() + from, end_);
    }
    if (MakeRoom(line)) {
        return FillOutcome::kSettled;
    }
    return ReadAfterLine(line);
}

// Fill's parts, below, are inline functions: each is called only from Fill
// (PlaceLineAt from TradeBuffers too), so it is compiled into its callers
// alone, with no copy of its own. Such a copy would move the code placed
// after it, the classifier's loops among it, and moving those by a few
// bytes changes their speed by some percent.

// Moves the bytes after the last dropped byte down onto the gap the dropped
// bytes left, so that the line is all of [start, end_).
inline void AseLineReader::CloseGap(LineInProgress& line) {
    if (line.kept_end != kNoneDropped) {
        std::memmove(buffer_.get() + line.kept_end, buffer_.get() + line.unmoved,
                     end_ - line.unmoved);
        end_ = line.kept_end + (end_ - line.unmoved);
        line.unmoved = line.kept_end = end_;
    }
}

// Moves the offsets of the line in progress, [start, end_) with its gap
// closed, and end_ with them, so that the line starts at `to`: in the
// buffer, or in the second buffer that is to take its place. The caller
// moves the bytes, after.
inline void AseLineReader::PlaceLineAt(LineInProgress& line, std::size_t to) {
    const std::size_t from = line.start;
    end_ = end_ - from + to;
    line.unmoved = line.unmoved - from + to;
    if (line.kept_end != kNoneDropped) {
        line.kept_end = line.kept_end - from + to;
    }
    line.start = to;
}

// Makes room after the line, which starts the buffer, for the next read. A
// line that fills more than half the buffer is condensed first; the buffer
// grows when what is left of it still fills more than a quarter, so reads
// stay large and a line is condensed again only once as many bytes again
// have come. True when condensing settled the line instead: the rest of it
// has then been read past (SkipRestOfLine), and nothing is to be read for it.
inline bool AseLineReader::MakeRoom(LineInProgress& line) {
    assert(line.start == 0);
    if (end_ > DataCapacity() / 2) {
        if (condense_) {
            const Condensed condensed = condense_(buffer_.get(), end_);
            // The buffer now holds nothing but the condensed line, every
            // byte of it final.
            end_ = line.unmoved = condensed.size;
            if (condensed.settled) {
                line.kept_end = end_;
                SkipRestOfLine(end_);
                return true;
            }
            if (line.kept_end != kNoneDropped) {
                line.kept_end = end_;
            }
        }
        if (end_ > DataCapacity() / 4) {
            Grow();
        }
    }
    return false;
}

// Reads more bytes after the line, at the end of the data, where the search
// resumes.
inline AseLineReader::FillOutcome AseLineReader::ReadAfterLine(LineInProgress& line) {
    line.search_from = end_;
    const std::size_t n = ReadAt(end_);
    end_ += n;
    return n > 0 ? FillOutcome::kMore : FillOutcome::kEndOfInput;
}

// Copies the line in progress, whose dropped bytes are closed up, in front
// of the bytes read ahead into the second buffer, which becomes the buffer;
// the source then reads ahead into the first. The line's bytes have all been
// searched, and the search resumes at the new bytes.
AseLineReader::FillOutcome AseLineReader::TradeBuffers(LineInProgress& line) {
    const std::size_t n = FinishReadAhead();
    const std::size_t from = line.start;
    PlaceLineAt(line, kLineRoomAhead - (end_ - from));
    std::memcpy(ahead_.get() + line.start, buffer_.get() + from, end_ - line.start);
    line.search_from = end_;
    std::swap(buffer_, ahead_);
    std::swap(buffer_size_, ahead_size_);
    end_ += n;
    std::memset(buffer_.get() + end_, kPadding, kBlockBytes);
    StartReadAhead();
    return n > 0 ? FillOutcome::kMore : FillOutcome::kEndOfInput;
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
        for (std::size_t at = FindStopByte(keep); at < end_; at = FindStopByte(at + 1)) {
            if (buffer_.get()[at] == kEndOfText) {
                Finish(true);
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
