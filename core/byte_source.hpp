#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace ase2heat {

// The bytes of an input that can be read at any offset, by several threads
// at once: a regular file, whose conversion is then split into pieces that
// each thread reads and converts on its own (ConvertInPieces).
class OffsetReads {
  public:
    // The input's size when it was opened. It may change while it is read:
    // reads past its end then give fewer bytes, or more.
    virtual std::uint64_t Size() const = 0;
    // Fills up to size bytes of buffer with the bytes from offset on, fewer
    // only at the end of the input (0 past it). Throws as ByteSource::Read
    // does. Called from any thread, at once.
    virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
    // How many threads can run at once: the processors the program may use.
    virtual unsigned Processors() const = 0;
    // Runs body on a new thread: the file layer's take none of the
    // program's ending signals (native::StartThreadWithoutSignals).
    virtual std::thread StartThread(std::function<void()> body) = 0;

  protected:
    ~OffsetReads() = default;
};

// Where the line reader gets its bytes: a file, standard input, or memory.
class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // Fills up to size bytes of buffer; 0 means the end of the input.
    // Throws when the underlying read fails (a file source: FileError).
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;

    // Reading ahead, for a source that can read while its caller works on
    // what it read before. StartRead(buffer, size) starts the next read,
    // into memory the caller then leaves alone; the caller's next call is
    // Read(buffer, size) with the same arguments, which waits for that read
    // and gives its result or throws its error, or CancelRead, after which
    // the source no longer touches the buffer (the bytes of the read, if
    // any, are lost). One read at a time is started. By default a source
    // does not read ahead: StartRead does nothing, so that Read reads then.
    //
    // Whether StartRead is worth calling; the same for the source's life.
    virtual bool ReadsAhead() const { return false; }
    virtual void StartRead(char* buffer, std::size_t size) {
        static_cast<void>(buffer);
        static_cast<void>(size);
    }
    virtual void CancelRead() noexcept {}

    // The same bytes read at offsets, for a source of which nothing has
    // been read yet, where that is how they are best read; null for any
    // other (a pipe, a terminal, standard input, memory), read in turn.
    virtual OffsetReads* AtOffsets() { return nullptr; }
};

// Bytes held by the caller, handed out in reads of at most chunk bytes so
// tests can put line ends on every read boundary. With reads_ahead, it
// reads ahead as a file source does, but at once, in StartRead, and checks
// that its caller keeps to the rules of reading ahead (std::logic_error).
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes, std::size_t chunk = SIZE_MAX,
                          bool reads_ahead = false)
        : bytes_(bytes), chunk_(chunk), reads_ahead_(reads_ahead) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        if (started_.buffer == nullptr) {
            return Take(buffer, size);
        }
        if (buffer != started_.buffer || size != started_.size) {
            throw std::logic_error("MemorySource: read other than the one started");
        }
        started_.buffer = nullptr;
        return started_.result;
    }

    bool ReadsAhead() const override { return reads_ahead_; }

    void StartRead(char* buffer, std::size_t size) override {
        if (!reads_ahead_ || started_.buffer != nullptr) {
            throw std::logic_error("MemorySource: read started out of turn");
        }
        started_ = {buffer, size, Take(buffer, size)};
        ++reads_started_;
    }

    void CancelRead() noexcept override { started_.buffer = nullptr; }

    // How many reads were started ahead.
    int reads_started() const { return reads_started_; }

  private:
    std::size_t Take(char* buffer, std::size_t size) {
        const std::size_t n = std::min({size, chunk_, bytes_.size()});
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }

    struct StartedRead {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::size_t result = 0;
    };

    std::string_view bytes_;
    std::size_t chunk_;
    bool reads_ahead_;
    StartedRead started_;
    int reads_started_ = 0;
};

// Bytes held by the caller, read at offsets as a regular file's are, for
// the tests of the split conversion. The size it gives may differ from the
// bytes' own, as for a file that shrinks or grows while it is read. Counts
// the threads it starts that are still running.
class MemoryAtOffsets : public OffsetReads {
  public:
    explicit MemoryAtOffsets(std::string_view bytes, unsigned processors = 2)
        : MemoryAtOffsets(bytes, processors, bytes.size()) {}
    MemoryAtOffsets(std::string_view bytes, unsigned processors, std::uint64_t size)
        : bytes_(bytes), processors_(processors), size_(size) {}

    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (offset >= bytes_.size()) {
            return 0;
        }
        const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, n);
        return n;
    }
    unsigned Processors() const override { return processors_; }
    std::thread StartThread(std::function<void()> body) override {
        ++running_;
        return std::thread([this, body = std::move(body)] {
            body();
            --running_;
        });
    }

    int threads_running() const { return running_; }

  private:
    std::string_view bytes_;
    unsigned processors_;
    std::uint64_t size_;
    std::atomic<int> running_{0};
};

}  // namespace ase2heat
