#include "file_source.hpp"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "file_error.hpp"

namespace ase2heat {

// The thread that reads ahead, and what it shares with the thread that
// converts: the read asked for, and its result once done. Each side waits
// for the other's change on one condition variable.
class FileSource::ReadingThread {
  public:
    explicit ReadingThread(native::Handle handle)
        : handle_(handle), thread_(native::StartThreadWithoutSignals([this] { Run(); })) {}
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;

    ~ReadingThread() {
        Cancel();
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    bool Started() const { return started_; }

    void Start(char* buffer, std::size_t size) {
        {
            const std::lock_guard lock(mutex_);
            assert(!started_);
            buffer_ = buffer;
            size_ = size;
            started_ = true;
            done_ = false;
        }
        changed_.notify_all();
    }

    // Waits for the read started, and gives its result or throws its error.
    std::size_t Finish() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        started_ = false;
        if (error_) {
            std::rethrow_exception(std::exchange(error_, nullptr));
        }
        return result_;
    }

    // Gives the read started up: waits until the thread has left the
    // buffer, which is at once unless it waits for a silent pipe, and then
    // within WaitReadable's moment.
    void Cancel() noexcept {
        if (!started_) {
            return;
        }
        giving_up_ = true;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        started_ = false;
        error_ = nullptr;
        giving_up_ = false;
    }

  private:
    static constexpr int kMomentMilliseconds = 20;

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || (started_ && !done_); });
            if (stopping_) {
                return;
            }
            char* const buffer = buffer_;
            const std::size_t size = size_;
            lock.unlock();
            std::size_t result = 0;
            std::exception_ptr error;
            try {
                // An answer kept from the last read needs no wait.
                bool readable = deferred_end_ || deferred_error_ != nullptr;
                while (!giving_up_ && !readable) {
                    readable = native::WaitReadable(handle_, kMomentMilliseconds);
                }
                if (!giving_up_) {
                    result = ReadWhatIsThere(buffer, size);
                }
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            result_ = result;
            error_ = error;
            done_ = true;
            changed_.notify_all();
        }
    }

    // One read, then more while they need not wait: a pipe gives what it
    // holds at a time, often a small part of size, and each handing over
    // costs both threads a wake-up.
    // A read that fails after others gave bytes fails the next time, as it
    // would have one read at a time; one that finds the end of the input
    // after others gave bytes is the next read's answer too, since a
    // terminal reports the end (Ctrl-D) once.
    std::size_t ReadWhatIsThere(char* buffer, std::size_t size) {
        if (deferred_error_) {
            std::rethrow_exception(std::exchange(deferred_error_, nullptr));
        }
        if (deferred_end_) {
            deferred_end_ = false;
            return 0;
        }
        std::size_t result = native::ReadSome(handle_, buffer, size);
        try {
            while (result > 0 && result < size && !giving_up_ && native::WaitReadable(handle_, 0)) {
                const std::size_t more = native::ReadSome(handle_, buffer + result, size - result);
                if (more == 0) {
                    deferred_end_ = true;
                    break;
                }
                result += more;
            }
        } catch (...) {
            deferred_error_ = std::current_exception();
        }
        return result;
    }

    const native::Handle handle_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Asked for by the converting thread, under mutex_ but for started_,
    // which only that thread writes, and giving_up_, which the reading
    // thread looks at while it waits for the file.
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    bool started_ = false;
    std::atomic<bool> giving_up_{false};
    bool stopping_ = false;
    // Set by the reading thread, under mutex_.
    bool done_ = false;
    std::size_t result_ = 0;
    std::exception_ptr error_;
    // The reading thread's own.
    std::exception_ptr deferred_error_;
    bool deferred_end_ = false;
    // Last: it starts once the rest is ready.
    std::thread thread_;
};

FileSource::FileSource(const std::string& path, native::FifoOpening fifo)
    : handle_(native::OpenForReading(path, fifo)), owned_(true) {}

FileSource::FileSource(native::Handle handle, bool owned) : handle_(handle), owned_(owned) {}

FileSource::FileSource(FileSource&& other) noexcept
    : handle_(std::exchange(other.handle_, native::kNoHandle)),
      owned_(other.owned_),
      unread_(other.unread_),
      size_(other.size_),
      reading_thread_(std::move(other.reading_thread_)),
      no_thread_(other.no_thread_) {}

FileSource::~FileSource() {
    reading_thread_.reset();
    if (owned_ && handle_ != native::kNoHandle) {
        native::CloseQuietly(handle_);
    }
}

std::size_t FileSource::Read(char* buffer, std::size_t size) {
    unread_ = false;
    if (reading_thread_ && reading_thread_->Started()) {
        return reading_thread_->Finish();
    }
    return native::ReadSome(handle_, buffer, size);
}

bool FileSource::ReadsAhead() const {
    return native::CanReadAhead(handle_);
}

void FileSource::StartRead(char* buffer, std::size_t size) {
    unread_ = false;
    if (!reading_thread_ && !no_thread_) {
        // Where a limit on the program's threads or memory leaves no room
        // for one, nothing is read ahead: Read reads then, as it would on
        // one processor.
        try {
            reading_thread_ = std::make_unique<ReadingThread>(handle_);
        } catch (const std::system_error&) {
            no_thread_ = true;
        } catch (const std::bad_alloc&) {
            no_thread_ = true;
        }
    }
    if (reading_thread_) {
        reading_thread_->Start(buffer, size);
    }
}

void FileSource::CancelRead() noexcept {
    if (reading_thread_) {
        reading_thread_->Cancel();
    }
}

void FileSource::RequireRegularFile() const {
    if (!owned_ || !native::RegularFileSize(handle_)) {
        throw FileError(native::NotAFileError());
    }
}

OffsetReads* FileSource::AtOffsets() {
    // Standard input is read as it comes, even from a file: its position
    // belongs to whoever started the program.
    if (!owned_ || !unread_) {
        return nullptr;
    }
    const std::optional<std::uint64_t> size = native::RegularFileSize(handle_);
    if (!size) {
        return nullptr;
    }
    size_ = *size;
    return this;
}

std::size_t FileSource::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
    // A regular file gives fewer bytes than asked only at its end, or when
    // a signal stops the read part-way.
    std::size_t total = 0;
    while (total < size) {
        const std::size_t n =
            native::ReadSomeAt(handle_, offset + total, buffer + total, size - total);
        if (n == 0) {
            break;
        }
        total += n;
    }
    return total;
}

unsigned FileSource::Processors() const {
    return native::ProcessorCount();
}

std::thread FileSource::StartThread(std::function<void()> body) {
    return native::StartThreadWithoutSignals(std::move(body));
}

}  // namespace ase2heat
