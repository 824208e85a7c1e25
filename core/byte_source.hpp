#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace ase2heat {

// Where the line reader gets its bytes: a file, standard input, or memory.
class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // Fills up to size bytes of buffer; 0 means the end of the input.
    // Throws when the underlying read fails (a file source: FileError).
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// Bytes held by the caller, handed out in reads of at most chunk bytes so
// tests can put line ends on every read boundary.
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes, std::size_t chunk = SIZE_MAX)
        : bytes_(bytes), chunk_(chunk) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, chunk_, bytes_.size()});
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }

  private:
    std::string_view bytes_;
    std::size_t chunk_;
};

}  // namespace ase2heat
