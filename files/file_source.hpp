#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.hpp"
#include "native_file.hpp"

namespace ase2heat {

// An input file opened for reading, closed when the source is destroyed.
//
// It reads ahead (ByteSource::StartRead) on a thread of its own, which
// does nothing but those reads, one at a time, into the buffer it is given,
// and takes none of the program's ending signals. The thread starts at the
// first read started ahead and ends with the source; a read given up waits
// no longer than a moment for a pipe that stays silent. On Windows only a
// disk file is read ahead.
//
// A regular file it opened (not standard input) of which nothing has been
// read can also be read at offsets (AtOffsets), by threads that take none
// of the ending signals either, so that its conversion can be split.
class FileSource : public ByteSource, private OffsetReads {
  public:
    // Throws FileError when the file cannot be opened, or is a folder.
    explicit FileSource(const std::string& path,
                        native::FifoOpening fifo = native::FifoOpening::kReadAsEmpty);

    // Reads standard input, which stays open afterwards.
    static FileSource StandardInput() { return FileSource(native::StandardInput(), false); }

    FileSource(FileSource&& other) noexcept;
    FileSource& operator=(FileSource&&) = delete;
    // Ends the thread that reads ahead, then closes the file.
    ~FileSource() override;

    // Throws FileError, in the words a folder is refused with, unless what
    // was opened is a regular file (on Windows a disk file): for a name
    // that should hold a file, where a FIFO would read as nothing and a
    // device might read forever.
    void RequireRegularFile() const;

    std::size_t Read(char* buffer, std::size_t size) override;

    bool ReadsAhead() const override;
    void StartRead(char* buffer, std::size_t size) override;
    void CancelRead() noexcept override;

    OffsetReads* AtOffsets() override;

  private:
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override;
    unsigned Processors() const override;
    std::thread StartThread(std::function<void()> body) override;

    FileSource(native::Handle handle, bool owned);

    class ReadingThread;

    native::Handle handle_;
    bool owned_;
    // Nothing has been read in turn yet.
    bool unread_ = true;
    // The size of the regular file, when AtOffsets found one.
    std::uint64_t size_ = 0;
    std::unique_ptr<ReadingThread> reading_thread_;
    // Set once no reading thread could be started: none is tried again.
    bool no_thread_ = false;
};

}  // namespace ase2heat
