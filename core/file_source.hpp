#pragma once

#include <string>

#include "byte_source.hpp"

namespace ase2heat {

// An input file opened for reading, closed when the source is destroyed.
class FileSource : public ByteSource {
  public:
    // Throws FileError when the file cannot be opened, or is a folder.
    explicit FileSource(const std::string& path);

    // Reads standard input, which stays open afterwards.
    static FileSource StandardInput() { return FileSource(0, false); }

    FileSource(FileSource&& other) noexcept;
    FileSource& operator=(FileSource&&) = delete;
    ~FileSource() override;

    std::size_t Read(char* buffer, std::size_t size) override;

  private:
    FileSource(int fd, bool owned) : fd_(fd), owned_(owned) {}

    int fd_;
    bool owned_;
};

}  // namespace ase2heat
