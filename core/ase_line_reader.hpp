#pragma once

#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "block_classifier.hpp"
#include "byte_source.hpp"
#include "padding.hpp"

namespace ase2heat {

// Cuts a byte source into text lines, front to back, by the rules of DOS-era
// text files:
//  - LF ends a line and is not part of it;
//  - CR is never part of a line: before LF it belongs to the line end,
//    anywhere else it is dropped and its neighbours join (so a file with
//    CR-only line ends is one line);
//  - Ctrl-Z (0x1A) ends the text; what stands before it on its line is the
//    last line, and nothing after it is used (nor read, but by a read the
//    source had started ahead);
//  - the end of the input ends the last line; no empty line follows a final
//    LF, and an empty input has no lines;
//  - every other byte, NUL included, belongs to the line it stands in;
//    lines have no length limit.
// One line is held at a time, in a buffer that grows only to fit the longest
// line the reader is asked to keep whole: a caller may shorten a long line
// to what it needs of it as it is read (CondenseLine). The bytes are
// classified a block at a time (ClassifyBlocks), a batch of blocks ahead of
// the search, and line ends are found from those bits; each byte is
// classified once, whatever the sizes of the source's reads, and the
// separator bits of a line's first bytes come with it for finding its words.
//
// The words of this reader:
//  - a block is the classifier's 64 bytes (kBlockBytes), and nothing else;
//  - a read is what one call of the source gives, up to the read size at a
//    time (the constructor's read_size, kDefaultReadSize unless given);
//  - a stop byte is one the search for a line's end stops at: LF, CR and
//    Ctrl-Z. Every other byte belongs to a line;
//  - the batch is the run of blocks classified last, from batch_start_ on:
//    their bits, the separator bits as one run, and the list of where their
//    stop bytes stand (ListStopBytes says which are listed);
//  - a listed line is one that ends at a listed LF and is taken straight
//    from the list (ListedLines::Next);
//  - a line in progress is one the general path is putting together
//    (LineInProgress): it crosses the batch's end or a read, holds a stray
//    CR, or ends at a Ctrl-Z or the end of the input;
//  - a condensed line is a long line in progress that the caller has
//    shortened in place to what it needs of it (CondenseLine);
//  - a settled line is a condensed line nothing after can change: the rest
//    of it is read and searched for its end, never kept.
//
// How a line is found: two paths share the buffer and the batch.
//  - The listed path (ListedLines::Next) takes the listed lines. It works
//    on a copy of the reader's place (Listed) that a loop keeps in
//    registers, and hands it back (Resume).
//  - The general path (ReadLine) takes every other line. It finds stop
//    bytes from the same bits, reads, moves and grows the buffer, and
//    classifies new batches.
// The listed path always goes first; when its next listed byte is not an
// LF, or the list is used up, the general path takes one line and then
// puts the list's place back at the first listed byte after that line.
// What each relies on (checked in debug builds, CheckPlace and
// ListedLines::Next):
//  - between calls, until the text is finished, pos_ is 0 (no line taken
//    yet) or just after the LF that ended the line before: the reader goes
//    past a line only at an LF (that of a CR LF pair too), and takes
//    nothing after a Ctrl-Z or the end of the input. The listed path keeps
//    this for its copy of the place. It is what lets a listed line drop a
//    CR before its LF without a test of its length: the byte before the LF
//    is in the buffer, and when the line is empty that byte is the LF
//    before it, never a CR, so the length (at - pos - cr) cannot wrap;
//  - between calls, pos_ is at or after batch_start_, and past the buffer's
//    first byte, whenever the list is not used up: a batch is only ever
//    classified from a place at or after the line being looked for, and
//    listed lines follow a line the general path ended at an LF. (While the
//    general path puts a line together, pos_ is left as it was: Fill may
//    move the line and its batch away under it, and pos_ is set again when
//    the line ends.)
//  - next_stop_ indexes the first listed byte at or after pos_,
//    re-synchronised by ReadLine after every general-path line.
//
// Reading ahead: from a source that reads ahead (ByteSource::ReadsAhead),
// once the input has given a full read (read_size_ bytes), the reader keeps
// a second buffer that the source fills while the lines of the first are
// taken. When the line in progress needs more bytes, it is copied in front
// of the bytes the second buffer got, and the buffers trade places; a line
// too long for that room is extended by copying those bytes instead. Either
// way the lines and their bits are exactly those of reading in turn.
class AseLineReader {
  public:
    // The read size unless the constructor is given another.
    static constexpr std::size_t kDefaultReadSize = std::size_t{1} << 20;

    // A line's first bytes, shortened by a caller to what it needs of them.
    struct Condensed {
        std::size_t size;
        // Nothing after these bytes can change what the caller makes of the
        // line: the rest of it is read past, never kept.
        bool settled;
    };

    // Rewrites prefix, a line's first size bytes, in place into its first
    // Condensed::size bytes (no more than size), such that the caller makes
    // of the line that goes on from those just what it makes of the line
    // that goes on from prefix, whatever follows. A plain function, or one
    // given state of the caller's own (what it has gathered of the line so
    // far, for a caller that keeps more of a line than its bytes can hold).
    class CondenseLine {
      public:
        using Plain = Condensed (*)(char* prefix, std::size_t size);
        using WithState = Condensed (*)(void* state, char* prefix, std::size_t size);

        CondenseLine() = default;
        CondenseLine(std::nullptr_t) {}
        template <typename Function>
        requires std::convertible_to<Function, Plain> CondenseLine(Function plain)
            : plain_(plain) {}
        CondenseLine(WithState function, void* state) : with_state_(function), state_(state) {}

        explicit operator bool() const { return plain_ != nullptr || with_state_ != nullptr; }
        Condensed operator()(char* prefix, std::size_t size) const {
            return plain_ != nullptr ? plain_(prefix, size) : with_state_(state_, prefix, size);
        }

      private:
        Plain plain_ = nullptr;
        WithState with_state_ = nullptr;
        void* state_ = nullptr;
    };

    // The memory from the start of a viewed line is readable for at least
    // this many bytes, past the line's end too (those bytes are not part of
    // the line), so callers may look at a line in wide fixed-size loads.
    static constexpr std::size_t kReadableFromLineStart = padding::kReadableFromLineStart;

    // Reads read_size bytes at a time at most. With condense, a line that
    // outgrows half the buffer is condensed, and again each time it does;
    // the buffer grows only while what is left of the line fills more than
    // a quarter of it. A settled line is returned as condensed, and the
    // rest of it is read and searched for the line's end, not kept.
    explicit AseLineReader(ByteSource& source, std::size_t read_size = kDefaultReadSize,
                           CondenseLine condense = nullptr);
    AseLineReader(const AseLineReader&) = delete;
    AseLineReader& operator=(const AseLineReader&) = delete;
    // Gives up a read the source has started ahead, so that the source no
    // longer writes into the buffer freed here.
    ~AseLineReader();

    // Moves to the next line and views it in line; false once none remains.
    // The view is valid until the next call.
    bool NextLine(std::string_view& line) {
        std::uint64_t separators;
        return NextLine(line, separators);
    }

    // The separator bits NextLine gives cover at least this many bytes of a
    // line: they are one 8-byte load from the byte of bits that holds the
    // line's first byte, of whose 8 bits up to 7 come before the line.
    static constexpr std::size_t kSeparatorBitsPerLine = 64 - 7;

    // The same, and sets bit i of separators where byte i of the line is a
    // word separator, for its first kSeparatorBitsPerLine bytes; the bits
    // past those or past its end say nothing. They come from the
    // classification already made, where the line was found.
    bool NextLine(std::string_view& line, std::uint64_t& separators) {
        ListedLines listed = Listed();
        if (listed.Next(line, separators)) {
            Resume(listed);
            return true;
        }
        return ReadLineAndSeparators(line, separators);
    }

    // Calls take(line, separators) for each line left, front to back, as
    // NextLine would hand them out; the loop keeps what it goes from line to
    // line by in registers, whatever take stores.
    template <typename Take>
    void ForEachLine(Take&& take) {
        for (;;) {
            ListedLines listed = Listed();
            std::string_view line;
            std::uint64_t separators;
            while (listed.Next(line, separators)) {
                take(line, separators);
            }
            Resume(listed);
            // Locals of its own: ReadLine takes their address, which would
            // keep the listed lines' view in memory rather than registers.
            std::string_view read_line;
            std::uint64_t read_separators;
            if (!ReadLineAndSeparators(read_line, read_separators)) {
                return;
            }
            take(read_line, read_separators);
        }
    }

    // Whether the text ended at a Ctrl-Z, rather than at the end of the
    // input; known once NextLine has said false, or given the last line.
    bool ended_at_ctrl_z() const { return ended_at_ctrl_z_; }

    // Starts again, as a new reader of the same source would, on what the
    // source gives from now on: for a source that is given new bytes to
    // hand out, such as one piece of a file after another. The buffers are
    // kept, and one grown for a long line goes back to its first size.
    void Restart();

    // How many bytes of the input were classified in the search for line
    // ends. For the tests of the promise that each byte is looked at once.
    std::uint64_t bytes_searched() const { return bytes_searched_; }

    // How many bytes the buffer holds, for the tests of the promise that
    // condensed lines keep it small.
    std::size_t buffer_capacity() const { return DataCapacity(); }

  private:
    // The reader's place in the batch's list, copied so that a loop over
    // listed lines keeps it in registers: going from line to line waits
    // only on next.
    struct ListedLines {
        const char* batch;
        const char* separator_bits;
        const std::uint32_t* next;
        const std::uint32_t* end;
        const char* pos;

        // Takes the line that ends at the next listed stop byte if that is
        // an LF; else changes nothing and says false.
        bool Next(std::string_view& line, std::uint64_t& separators) {
            if (next == end) {
                return false;
            }
            assert(pos >= batch);
            const char* const at = batch + *next;
            assert(at >= pos);
            if (*at != kLineFeed) {
                return false;
            }
            // A CR just before the LF belongs to the line end, and is not
            // listed. (A Ctrl-Z always is, so it cannot stand there.) The
            // byte before at is in the buffer, and is no CR when at is pos:
            // pos follows the LF that ended the line before (see above).
            assert(pos[-1] == kLineFeed);
            const bool cr = at[-1] == kCarriageReturn;
            line = {pos, static_cast<std::size_t>(at - pos) - cr};
            separators = BitsFrom(separator_bits, static_cast<std::size_t>(pos - batch));
            pos = at + 1;
            ++next;
            return true;
        }
    };

    ListedLines Listed() const {
        CheckPlace();
        const std::uint32_t* const offsets = stop_offsets_.get();
        return {buffer_.get() + batch_start_, separator_bits_.get(), offsets + next_stop_,
                offsets + stop_count_, buffer_.get() + pos_};
    }
    void Resume(const ListedLines& listed) {
        next_stop_ = static_cast<std::size_t>(listed.next - stop_offsets_.get());
        pos_ = static_cast<std::size_t>(listed.pos - buffer_.get());
    }
    // Asserts the rules of the reader's place between calls (see above).
    void CheckPlace() const {
        assert(finished_ || pos_ == 0 || buffer_.get()[pos_ - 1] == kLineFeed);
        assert(next_stop_ <= stop_count_);
        assert(next_stop_ == stop_count_ || (pos_ >= batch_start_ && pos_ > 0));
        assert(next_stop_ == stop_count_ || batch_start_ + stop_offsets_[next_stop_] >= pos_);
        assert(next_stop_ == 0 || batch_start_ + stop_offsets_[next_stop_ - 1] < pos_);
    }

    // Takes a line by the general path, then its separator bits from the
    // memory it stands in (the batch's may no longer describe it).
    bool ReadLineAndSeparators(std::string_view& line, std::uint64_t& separators) {
        if (!ReadLine(line)) {
            return false;
        }
        separators = SeparatorBits(line.data());
        return true;
    }

    // A line the general path is putting together in the buffer, as offsets
    // into it. Always
    //   start <= unmoved <= search_from <= end_,
    // and once a byte has been dropped (kept_end is no longer kNoneDropped)
    //   start <= kept_end <= unmoved
    // too. [start, kept_end) are the line's final bytes so far, and
    // [unmoved, search_from) bytes of the line not yet moved down onto the
    // gap that the dropped bytes left; until a byte is dropped the line is
    // all of [start, search_from). From search_from on, the bytes have not
    // been searched for a stop byte yet.
    struct LineInProgress {
        std::size_t start;
        std::size_t kept_end;
        std::size_t unmoved;
        std::size_t search_from;
    };
    static constexpr std::size_t kNoneDropped = SIZE_MAX;
    void CheckLine(const LineInProgress& line) const {
        assert(line.start <= line.unmoved && line.unmoved <= line.search_from &&
               line.search_from <= end_);
        assert(line.kept_end == kNoneDropped ||
               (line.start <= line.kept_end && line.kept_end <= line.unmoved));
        static_cast<void>(line);
    }

    // What Fill found after the line in progress.
    enum class FillOutcome { kMore, kEndOfInput, kSettled };

    bool ReadLine(std::string_view& line);
    bool AssembleLine(std::string_view& line);
    std::size_t FindStopByte(std::size_t from);
    void ClassifyFrom(std::size_t from);
    void ForgetClassification() { batch_start_ = batch_blocks_ = stop_count_ = next_stop_ = 0; }
    void ListStopBytes();
    // After a Ctrl-Z or the end of the input, no line is taken from the bits,
    // and nothing more is read.
    void Finish(bool at_ctrl_z = false) {
        finished_ = true;
        ended_at_ctrl_z_ = at_ctrl_z;
        ForgetClassification();
        CancelReadAhead();
    }

    // The separator bits of the batch from offset on, at least
    // kSeparatorBitsPerLine of them; past the batch's end they are 0.
    static std::uint64_t BitsFrom(const char* separator_bits, std::size_t offset) {
        return LoadLittleEndian8(separator_bits + offset / 8) >> offset % 8;
    }
    void DropByteAt(LineInProgress& line, std::size_t at);
    std::string_view EndLineAt(LineInProgress& line, std::size_t at);
    FillOutcome Fill(LineInProgress& line);
    // Fill's parts, defined in the .cpp (which says why inline).
    inline void CloseGap(LineInProgress& line);
    inline void PlaceLineAt(LineInProgress& line, std::size_t to);
    inline bool MakeRoom(LineInProgress& line);
    inline FillOutcome ReadAfterLine(LineInProgress& line);
    FillOutcome TradeBuffers(LineInProgress& line);
    void SkipRestOfLine(std::size_t keep);
    std::size_t ReadAt(std::size_t at);
    std::size_t TakeAheadBytes(char* to, std::size_t size);
    void MaybeStartReadingAhead();
    void StartReadAhead();
    std::size_t FinishReadAhead();
    void CancelReadAhead() noexcept;
    void Grow();

    std::size_t DataCapacity() const { return buffer_size_ - kReadableFromLineStart; }

    // Reading ahead: the second buffer's bytes start this far in, and a
    // line in progress no longer than this is copied in front of them.
    static constexpr std::size_t kLineRoomAhead = 4096;

    struct FreeBytes {
        void operator()(char* bytes) const { std::free(bytes); }
    };

    ByteSource& source_;
    // The read size: the most one read asks of the source.
    std::size_t read_size_;
    // Data in [0, end_), then a block of padding (see ReadAt); the
    // bytes past that are never looked at. From malloc, so that growing may
    // move its pages rather than copy them (realloc), and never holds the
    // line twice.
    std::unique_ptr<char, FreeBytes> buffer_;
    std::size_t buffer_size_;
    CondenseLine condense_;
    // The buffer's size when made, which Restart goes back to.
    std::size_t first_buffer_size_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool finished_ = false;
    bool ended_at_ctrl_z_ = false;
    // The batch: the blocks classified from batch_start_ on, as the buffer
    // held them then, kBatchBlocks at most; the last one may reach past
    // end_, into the padding, which holds no stop byte. An empty block
    // follows them.
    static constexpr std::size_t kBatchBlocks = 256;
    std::unique_ptr<BlockMasks[]> masks_;
    // The batch's separator bits again, as one run of bits in byte order,
    // followed by eight 0 bytes.
    std::unique_ptr<char[]> separator_bits_;
    std::size_t batch_start_ = 0;
    std::size_t batch_blocks_ = 0;
    // The batch's listed stop bytes (ListStopBytes says which), as offsets
    // from batch_start_, in order; and which of them is the first at or
    // after pos_. Each block has kBlockBytes entries of the list of its own
    // (see ListStopBytes), and at most that many stop bytes.
    static constexpr std::size_t kListSize = kBatchBlocks * kBlockBytes;
    std::unique_ptr<std::uint32_t[]> stop_offsets_;
    std::size_t stop_count_ = 0;
    std::size_t next_stop_ = 0;
    std::uint64_t bytes_searched_ = 0;
    // Reading ahead: the bytes the source has given so far, and the second
    // buffer (null until the reader reads ahead), which the source fills
    // from kLineRoomAhead on while read_ahead_started_; both buffers then
    // hold at least kLineRoomAhead + read_size_ bytes of data. Its bytes in
    // [ahead_next_, ahead_end_) came from the source and are not yet taken.
    std::uint64_t bytes_read_ = 0;
    std::unique_ptr<char, FreeBytes> ahead_;
    std::size_t ahead_size_ = 0;
    bool read_ahead_started_ = false;
    // Set once there was no room for the second buffer: the input is then
    // read in turn.
    bool no_room_ahead_ = false;
    bool source_ended_ = false;
    std::size_t ahead_next_ = 0;
    std::size_t ahead_end_ = 0;
};

}  // namespace ase2heat
