#include "split_conversion.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ase_line_reader.hpp"
#include "line_conversion.hpp"
#include "vertex_line_scan.hpp"

namespace ase2heat {

namespace {

using namespace line_conversion;

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Below this, starting the threads costs about what they would save.
constexpr std::uint64_t kLeastSplitBytes = 8 * kMiB;
// What the workers' buffers may take together: each holds its piece twice
// (as read whole for the scan, and in the line reader) and two pieces'
// worth of output (see SplitSettings).
constexpr std::size_t kBuffersBudget = 8 * kMiB;
constexpr std::size_t kBuffersPerPiece = 4;
constexpr std::size_t kLargestPiece = kMiB;
constexpr std::size_t kSmallestPiece = 64 << 10;
// More threads than this only wait for memory.
constexpr unsigned kMostWorkers = 32;

// The bytes first read in search of an LF, where a piece's first line
// starts and where its last one ends: most lines are shorter. Each further
// read in the same search reads twice as many, so a line longer than many
// pieces is read in reads as large as any other.
constexpr std::size_t kFirstProbe = 256;

// The bytes read past a piece with it for the scan, where its last line
// most likely ends; one that ends further on is read by the line reader.
// No more than the line reader's first probe, so that a read error in the
// next piece is met by that piece, as when the line reader reads it.
constexpr std::size_t kScanSlack = kFirstProbe;

// Where vertex lines are this close together on average (a vertex line
// every 128 bytes or closer: in a file of little else they are some 50
// bytes long), the scan has next to nothing to skip, and the line reader's
// own loop over lines converts them some 10 % faster: a worker then reads
// its next piece by the line reader, and goes back to the scan after a piece
// that is not so dense. The same lines either way.
constexpr std::uint64_t kDenseBytesPerVertexLine = 128;

std::optional<std::size_t> PieceBytesSetting() {
    const char* const text = std::getenv("ASE2HEAT_PIECE_BYTES");
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(text, &end, 10);
    if (*end != '\0' || bytes == 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(bytes);
}

// Thrown in a worker once the conversion stops early, to leave its piece.
struct Stopped {};

// One piece of the input after another, as the line reader reads them:
// from the start of the piece's first line to the end of its last (see
// ConvertInPieces). The first line's start is found by reading on from the
// byte before the piece up to an LF. The bytes before that LF, the end of
// a line of an earlier piece, are handed out as spaces: with the LF they
// make a line of no words, which converts to nothing, and nothing need be
// moved.
class PieceSource final : public ByteSource {
  public:
    PieceSource(OffsetReads& input, const std::atomic<bool>& stopping)
        : input_(input), stopping_(stopping) {}

    // The piece of piece_bytes from first on; the last piece goes on to
    // the end of the input, wherever that is by then.
    void Start(std::uint64_t first, std::size_t piece_bytes, bool last) {
        last_byte_ = last ? kNoLastByte : first + piece_bytes - 1;
        next_ = first > 0 ? first - 1 : 0;
        finding_start_ = first > 0;
        ended_ = false;
        cut_short_ = false;
        probe_ = kFirstProbe;
    }

    // Whether the input ended before the piece's last byte: a file cut
    // short while it is read, whose later pieces, read before or after the
    // cut, must not follow the lines of this one.
    bool cut_short() const { return cut_short_; }

    // The lines from line_start, which follows an LF (or is 0), up to the
    // piece's end, as Start sets it for the piece of piece_bytes from first.
    void StartAtLine(std::uint64_t line_start, std::uint64_t first, std::size_t piece_bytes,
                     bool last) {
        Start(first, piece_bytes, last);
        next_ = line_start;
        finding_start_ = false;
    }

    std::size_t Read(char* buffer, std::size_t size) override {
        while (!ended_) {
            // Once the conversion stops, the piece ends here.
            if (stopping_.load(std::memory_order_relaxed)) {
                ended_ = true;
                break;
            }
            const std::uint64_t at = next_;
            const std::size_t n = input_.ReadAt(at, buffer, Wanted(size));
            if (n == 0) {
                ended_ = true;
                cut_short_ = last_byte_ != kNoLastByte && at <= last_byte_;
                break;
            }
            next_ += n;
            if (finding_start_) {
                // The piece's first line follows an LF before its last byte.
                const std::size_t searched =
                    static_cast<std::size_t>(std::min<std::uint64_t>(n, last_byte_ - at));
                const void* const lf = std::memchr(buffer, kLineFeed, searched);
                if (lf == nullptr) {
                    ended_ = next_ >= last_byte_;  // no line starts in the piece
                    continue;
                }
                std::memset(buffer, ' ',
                            static_cast<std::size_t>(static_cast<const char*>(lf) - buffer));
                finding_start_ = false;
                probe_ = kFirstProbe;
            }
            return EndAtLastLine(buffer, at, n);
        }
        return 0;
    }

  private:
    static constexpr std::uint64_t kNoLastByte = UINT64_MAX;

    // How much of size the next read asks for: the rest of the piece and a
    // little more, where its last line is likely to end; in a search for an
    // LF, a probe.
    std::size_t Wanted(std::size_t size) {
        if (finding_start_ || next_ >= last_byte_) {
            const std::size_t probe = std::min(size, probe_);
            probe_ = std::min(size, probe_ * 2);
            return probe;
        }
        const std::uint64_t rest = last_byte_ - next_;
        return rest >= size ? size
                            : static_cast<std::size_t>(rest) +
                                  std::min(kFirstProbe, size - static_cast<std::size_t>(rest));
    }

    // The n bytes read at `at` up to the first LF at or after the piece's
    // last byte, which ends the piece.
    std::size_t EndAtLastLine(const char* buffer, std::uint64_t at, std::size_t n) {
        if (at + n <= last_byte_) {
            return n;
        }
        const std::size_t from = at >= last_byte_ ? 0 : static_cast<std::size_t>(last_byte_ - at);
        const void* const lf = std::memchr(buffer + from, kLineFeed, n - from);
        if (lf == nullptr) {
            return n;
        }
        ended_ = true;
        return static_cast<std::size_t>(static_cast<const char*>(lf) - buffer) + 1;
    }

    OffsetReads& input_;
    const std::atomic<bool>& stopping_;
    std::uint64_t next_ = 0;
    // The first LF at or after it ends the piece.
    std::uint64_t last_byte_ = kNoLastByte;
    bool finding_start_ = false;
    bool ended_ = true;
    bool cut_short_ = false;
    std::size_t probe_ = kFirstProbe;
};

// Output lines built by a worker, each followed by CR LF.
struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    unsigned owner = 0;
};

class Conversion;

// A worker's output: its chunks, filled in turn and handed over to the
// piece they belong to.
class ChunkOutput final : public OutputBuffer {
  public:
    ChunkOutput(Conversion& conversion, unsigned worker, std::size_t capacity)
        : conversion_(conversion), worker_(worker), capacity_(capacity) {}

    void StartPiece(std::uint64_t piece) { piece_ = piece; }
    // Hands the chunk being filled over, if it holds anything.
    void FinishPiece();

    Room FreeRoom() override;
    void Filled(char* end) override {
        // After a Stopped, the chunk is no longer this output's.
        if (chunk_ != nullptr) {
            chunk_->size = static_cast<std::size_t>(end - chunk_->bytes.get());
        }
    }
    Room Drain(char* end) override {
        Filled(end);
        HandOver();
        return FreeRoom();
    }
    void Write(std::string_view bytes) override;

  private:
    void HandOver();

    Conversion& conversion_;
    const unsigned worker_;
    const std::size_t capacity_;
    std::uint64_t piece_ = 0;
    Chunk* chunk_ = nullptr;
};

class Conversion {
  public:
    Conversion(OffsetReads& input, SplitSettings settings)
        : input_(input),
          settings_(settings),
          pieces_((input.Size() + settings.piece_bytes - 1) / settings.piece_bytes),
          // A piece's output mostly fits one chunk; one that does not goes
          // out in several.
          chunk_capacity_(
              std::clamp(settings.piece_bytes, OutputBuffer::kLeastRoomAfterDrain, kLargestPiece)),
          slots_(kSlotsPerWorker * std::size_t{settings.workers}) {
        for (unsigned w = 0; w < settings.workers; ++w) {
            workers_.push_back(std::make_unique<Worker>(*this, w));
        }
    }
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    // Stops the workers and waits for them, on every way out of Run.
    ~Conversion() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        handed_over_.notify_all();
        released_.notify_all();
        for (const std::unique_ptr<Worker>& worker : workers_) {
            worker->given_back.notify_all();
        }
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    // Whether any worker could be started: where the system has room for
    // fewer threads, those it has room for do the work.
    bool StartWorkers() {
        // No more than there are pieces; none for an input that was empty
        // when opened.
        const std::uint64_t wanted = std::min<std::uint64_t>(settings_.workers, pieces_);
        for (unsigned w = 0; w < wanted; ++w) {
            try {
                threads_.push_back(input_.StartThread([this, w] { Work(*workers_[w]); }));
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        return !threads_.empty();
    }

    std::uint64_t Run(OutputLineSink sink) {
        std::uint64_t count = 0;
        for (std::uint64_t piece = 0; piece < pieces_; ++piece) {
            Slot& slot = SlotOf(piece);
            {
                const std::lock_guard lock(mutex_);
                writing_ = piece;
            }
            while (Chunk* const chunk = NextChunk(slot)) {
                WriteOut(*chunk, sink);
                GiveBack(*chunk);
            }
            // The piece is finished, and its worker has left the slot.
            count += slot.count;
            const std::exception_ptr error = slot.error;
            const bool ends_text = slot.ends_text;
            Release(slot);
            if (error) {
                std::rethrow_exception(error);
            }
            if (ends_text) {
                break;
            }
        }
        return count;
    }

    // For ChunkOutput, on a worker's thread: a chunk of its own to fill.
    Chunk* TakeChunk(unsigned worker) {
        std::unique_lock lock(mutex_);
        Worker& owner = *workers_[worker];
        owner.given_back.wait(lock, [&] { return stopping_ || !owner.free.empty(); });
        if (stopping_) {
            throw Stopped{};
        }
        Chunk* const chunk = owner.free.back();
        owner.free.pop_back();
        chunk->size = 0;
        return chunk;
    }

    void HandOver(std::uint64_t piece, Chunk* chunk) {
        bool written_next = false;
        {
            const std::lock_guard lock(mutex_);
            SlotOf(piece).chunks.push_back(chunk);
            written_next = piece == writing_;
        }
        if (written_next) {
            handed_over_.notify_one();
        }
    }

    // Only the chunk's owner waits for it: waking every worker for every
    // chunk costs more than the conversion once there are a few.
    void GiveBack(Chunk& chunk) {
        Worker& owner = *workers_[chunk.owner];
        {
            const std::lock_guard lock(mutex_);
            owner.free.push_back(&chunk);
        }
        owner.given_back.notify_one();
    }

  private:
    // What a worker holds; made before the threads start, so that nothing
    // a thread does but convert can fail.
    struct Worker {
        Worker(Conversion& conversion, unsigned index)
            : source(conversion.input_, conversion.stopping_),
              scanned(new char[conversion.settings_.piece_bytes + 1 + kScanSlack +
                               vertex_line_scan::kReadableAfterRun]),
              reader(source, conversion.settings_.read_bytes, CondenseForConversion),
              output(conversion, index, conversion.chunk_capacity_) {
            for (Chunk& chunk : chunks) {
                chunk.bytes.reset(new char[conversion.chunk_capacity_]);
                chunk.owner = index;
                free.push_back(&chunk);
            }
        }
        PieceSource source;
        // The piece with the byte before it and kScanSlack after, for the
        // scan, and the room after that the scan may read.
        std::unique_ptr<char[]> scanned;
        AseLineReader reader;
        ChunkOutput output;
        Chunk chunks[2];
        // Those the worker may fill; the others wait to be written out.
        std::vector<Chunk*> free;
        std::condition_variable given_back;
        // Whether its last piece was mostly vertex lines (kDenseVertexLines).
        bool dense = false;
    };

    // A piece in flight: claimed by a worker, and its chunks handed over,
    // until this thread has written them out. Piece k has slot k % the
    // number of slots, so the pieces in flight are at most that many.
    struct Slot {
        bool claimed = false;
        bool finished = false;
        std::vector<Chunk*> chunks;
        std::uint64_t count = 0;
        // The piece ended the text: at a Ctrl-Z, or where the input was cut
        // short while read (PieceSource::cut_short); no later piece is
        // written out.
        bool ends_text = false;
        std::exception_ptr error;
    };

    // Room for a slow piece (its thread held back by another program) to
    // fall behind by a few pieces per worker before the others wait for it.
    static constexpr std::size_t kSlotsPerWorker = 4;

    Slot& SlotOf(std::uint64_t piece) { return slots_[piece % slots_.size()]; }

    // The piece's next chunk to write out, waiting for it; null once the
    // piece is finished and all its chunks are taken.
    Chunk* NextChunk(Slot& slot) {
        std::unique_lock lock(mutex_);
        handed_over_.wait(lock, [&] { return !slot.chunks.empty() || slot.finished; });
        if (slot.chunks.empty()) {
            return nullptr;
        }
        Chunk* const chunk = slot.chunks.front();
        slot.chunks.erase(slot.chunks.begin());
        return chunk;
    }

    void Release(Slot& slot) {
        {
            const std::lock_guard lock(mutex_);
            slot = Slot();
        }
        // The one piece this lets a worker claim.
        released_.notify_one();
    }

    // The next piece for a worker, once its slot is free; false when none
    // is left or the conversion stops.
    bool Claim(std::uint64_t& piece) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] {
            return stopping_ || next_piece_ >= pieces_ || !SlotOf(next_piece_).claimed;
        });
        if (stopping_ || next_piece_ >= pieces_) {
            return false;
        }
        piece = next_piece_++;
        SlotOf(piece).claimed = true;
        return true;
    }

    void Finish(std::uint64_t piece, std::uint64_t count, bool ends_text,
                std::exception_ptr error) {
        bool written_next = false;
        {
            const std::lock_guard lock(mutex_);
            written_next = piece == writing_;
            Slot& slot = SlotOf(piece);
            slot.count = count;
            slot.ends_text = ends_text;
            slot.error = std::move(error);
            slot.finished = true;
        }
        if (written_next) {
            handed_over_.notify_one();
        }
    }

    // Where the line reader takes over a piece from the scan.
    struct Rest {
        enum class From { kNowhere, kPieceStart, kLine } from;
        std::uint64_t line_start = 0;
    };

    // Converts what it can of the piece with the scan (vertex_line_scan),
    // which needs the piece read whole and its lines up to its last one:
    // every piece but the last, unless the input has shrunk. The rest, if
    // any, is the line reader's.
    Rest ScanPiece(Worker& worker, std::uint64_t piece, BufferOutput& lines, std::uint64_t& count) {
        if (piece + 1 == pieces_ || worker.dense) {
            return {Rest::From::kPieceStart};
        }
        const std::size_t piece_bytes = settings_.piece_bytes;
        const std::uint64_t first = piece * piece_bytes;
        // The byte before the piece says whether a line starts at its first.
        const std::size_t before = first > 0 ? 1 : 0;
        char* const buffer = worker.scanned.get();
        const std::uint64_t at = first - before;
        const std::size_t n = input_.ReadAt(at, buffer, before + piece_bytes + kScanSlack);
        if (n < before + piece_bytes) {
            return {Rest::From::kPieceStart};
        }
        std::memset(buffer + n, 0, vertex_line_scan::kReadableAfterRun);
        const auto offset_of = [&](const char* p) {
            return at + static_cast<std::uint64_t>(p - buffer);
        };
        // The piece's first line follows the first LF from the byte before
        // it up to the byte before its last (see ConvertInPieces).
        const char* begin = buffer;
        if (before != 0) {
            const void* const lf = std::memchr(buffer, kLineFeed, piece_bytes);
            if (lf == nullptr) {
                return {Rest::From::kNowhere};  // no line starts in the piece
            }
            begin = static_cast<const char*>(lf) + 1;
        }
        // Its last line ends at the first LF at or after its last byte.
        const char* const last_byte = buffer + before + piece_bytes - 1;
        const void* const lf =
            std::memchr(last_byte, kLineFeed, static_cast<std::size_t>(buffer + n - last_byte));
        if (lf != nullptr) {
            const char* const stop =
                vertex_line_scan::ConvertRun(begin, static_cast<const char*>(lf) + 1, lines, count);
            if (stop == nullptr) {
                return {Rest::From::kNowhere};
            }
            return {Rest::From::kLine, offset_of(stop)};
        }
        // The last line goes on past what was read: the scan takes the lines
        // before it.
        const std::string_view before_last(begin, static_cast<std::size_t>(last_byte - begin));
        const std::size_t last_lf = before_last.rfind(kLineFeed);
        const char* const run_end = last_lf == std::string_view::npos ? begin : begin + last_lf + 1;
        const char* const stop = vertex_line_scan::ConvertRun(begin, run_end, lines, count);
        return {Rest::From::kLine, offset_of(stop != nullptr ? stop : run_end)};
    }

    void Work(Worker& worker) {
        std::uint64_t piece = 0;
        while (Claim(piece)) {
            worker.output.StartPiece(piece);
            std::uint64_t count = 0;
            bool ends_text = false;
            std::exception_ptr error;
            try {
                BufferOutput lines(worker.output);
                const Rest rest = ScanPiece(worker, piece, lines, count);
                if (rest.from != Rest::From::kNowhere) {
                    const std::uint64_t first = piece * settings_.piece_bytes;
                    const bool last = piece + 1 == pieces_;
                    if (rest.from == Rest::From::kLine) {
                        worker.source.StartAtLine(rest.line_start, first, settings_.piece_bytes,
                                                  last);
                    } else {
                        worker.source.Start(first, settings_.piece_bytes, last);
                    }
                    worker.reader.Restart();
                    count += ConvertLines(worker.reader, lines);
                    ends_text = worker.reader.ended_at_ctrl_z() || worker.source.cut_short();
                }
            } catch (const Stopped&) {
                return;
            } catch (...) {
                error = std::current_exception();
            }
            try {
                worker.output.FinishPiece();
            } catch (const Stopped&) {
                return;
            }
            // Pieces of a test's few bytes are always scanned: the scan's
            // cases are in its lines.
            worker.dense = settings_.piece_bytes >= kSmallestPiece &&
                           count * kDenseBytesPerVertexLine > settings_.piece_bytes;
            Finish(piece, count, ends_text, std::move(error));
        }
    }

    // Hands the lines of chunk to sink: to an output buffer as they are,
    // to a function one by one without their CR LF (no output line holds
    // a CR). A long line's output is written into chunks as it goes, so it
    // may go on in the next chunk, its CR LF too; the pieces' last lines
    // are whole.
    void WriteOut(const Chunk& chunk, OutputLineSink sink) {
        std::string_view bytes(chunk.bytes.get(), chunk.size);
        if (OutputBuffer* const buffer = sink.buffer()) {
            buffer->Write(bytes);
            return;
        }
        if (lf_due_ && !bytes.empty()) {
            bytes.remove_prefix(1);
            lf_due_ = false;
        }
        while (!bytes.empty()) {
            const std::size_t cr = bytes.find('\r');
            if (cr == std::string_view::npos) {
                line_begun_.append(bytes);
                return;
            }
            if (line_begun_.empty()) {
                sink(bytes.substr(0, cr));
            } else {
                line_begun_.append(bytes.substr(0, cr));
                sink(line_begun_);
                line_begun_.clear();
            }
            lf_due_ = cr + 1 == bytes.size();
            bytes.remove_prefix(std::min(bytes.size(), cr + 2));
        }
    }

    OffsetReads& input_;
    const SplitSettings settings_;
    const std::uint64_t pieces_;
    const std::size_t chunk_capacity_;
    std::mutex mutex_;
    // Chunks handed over and pieces finished, for this thread, which is told
    // only of those of the piece it writes out (writing_); slots released,
    // for the workers that wait to claim a piece.
    std::condition_variable handed_over_;
    std::condition_variable released_;
    std::uint64_t writing_ = 0;
    // Set under mutex_; read by PieceSource without it.
    std::atomic<bool> stopping_{false};
    std::vector<Slot> slots_;
    std::uint64_t next_piece_ = 0;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    // For a function sink: the start of a line whose output goes on in the
    // next chunk, and whether that chunk starts with the LF of a CR LF.
    std::string line_begun_;
    bool lf_due_ = false;
};

OutputBuffer::Room ChunkOutput::FreeRoom() {
    if (chunk_ == nullptr) {
        chunk_ = conversion_.TakeChunk(worker_);
    }
    return {chunk_->bytes.get() + chunk_->size, chunk_->bytes.get() + capacity_};
}

void ChunkOutput::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const Room room = FreeRoom();
        const std::size_t n =
            std::min(bytes.size(), static_cast<std::size_t>(room.limit - room.next));
        if (n == 0) {
            HandOver();
            continue;
        }
        std::memcpy(room.next, bytes.data(), n);
        chunk_->size += n;
        bytes.remove_prefix(n);
    }
}

void ChunkOutput::HandOver() {
    Chunk* const chunk = std::exchange(chunk_, nullptr);
    if (chunk != nullptr) {
        conversion_.HandOver(piece_, chunk);
    }
}

void ChunkOutput::FinishPiece() {
    if (chunk_ != nullptr && chunk_->size == 0) {
        conversion_.GiveBack(*std::exchange(chunk_, nullptr));
    }
    HandOver();
}

}  // namespace

std::optional<SplitSettings> PlanSplit(std::uint64_t size, unsigned processors) {
    static const std::optional<std::size_t> setting = PieceBytesSetting();
    if (processors < 2) {
        return std::nullopt;
    }
    const unsigned workers = std::min(processors, kMostWorkers);
    if (setting) {
        if (size <= *setting) {
            return std::nullopt;
        }
        return SplitSettings{*setting, std::min(*setting, kLargestPiece), workers};
    }
    if (size < kLeastSplitBytes) {
        return std::nullopt;
    }
    std::size_t piece = kLargestPiece;
    while (piece > kSmallestPiece && kBuffersPerPiece * piece * workers > kBuffersBudget) {
        piece /= 2;
    }
    return SplitSettings{piece, piece, workers};
}

std::uint64_t ConvertInPieces(OffsetReads& input, OutputLineSink sink, SplitSettings settings) {
    {
        // Where a limit on the program's memory leaves no room for every
        // worker's buffers, fewer workers do the work, or none.
        std::unique_ptr<Conversion> conversion;
        for (unsigned workers = settings.workers; workers > 0 && !conversion; workers /= 2) {
            try {
                conversion = std::make_unique<Conversion>(
                    input, SplitSettings{settings.piece_bytes, settings.read_bytes, workers});
            } catch (const std::bad_alloc&) {
                // Tried again with half as many; none left is the
                // conversion below.
            }
        }
        if (conversion && conversion->StartWorkers()) {
            return conversion->Run(sink);
        }
    }
    // No worker could be made or started (a limit on the program's threads
    // or memory), or none was needed: the input as one piece, on this
    // thread, as it is read in turn.
    const std::atomic<bool> never_stopped{false};
    PieceSource source(input, never_stopped);
    source.Start(0, 0, true);
    AseLineReader reader(source, AseLineReader::kDefaultReadSize, CondenseForConversion);
    return ConvertLinesTo(reader, sink);
}

}  // namespace ase2heat
