#pragma once

#include <string>

#include "byte_source.hpp"
#include "native_file.hpp"

namespace ase2heat {

// An input file opened for reading, closed when the source is destroyed.
class FileSource : public ByteSource {
  public:
    // Throws FileError when the file cannot be opened, or is a folder.
    explicit FileSource(const std::string& path,
                        native::FifoOpening fifo = native::FifoOpening::kReadAsEmpty);

    // Reads standard input, which stays open afterwards.
    static FileSource StandardInput() { return FileSource(native::StandardInput(), false); }

    FileSource(FileSource&& other) noexcept;
    FileSource& operator=(FileSource&&) = delete;
    ~FileSource() override;

    std::size_t Read(char* buffer, std::size_t size) override;

  private:
    FileSource(native::Handle handle, bool owned) : handle_(handle), owned_(owned) {}

    native::Handle handle_;
    bool owned_;
};

}  // namespace ase2heat
