#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "byte_source.hpp"
#include "file_error.hpp"

namespace ase2heat::testing {

// What a disk that cannot be read reports: an error number no row of the
// message table words.
#ifdef _WIN32
inline constexpr int kDiskReadError = 23;  // ERROR_CRC
#else
inline constexpr int kDiskReadError = EIO;
#endif

// Hands out its bytes, then fails where the end of the input would be, the
// way a disk error part-way through a file does.
class FailingSource : public ByteSource {
  public:
    explicit FailingSource(std::string_view bytes, int code = kDiskReadError)
        : bytes_(bytes), code_(code) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        ++reads_;
        if (bytes_.empty()) {
            throw FileError(code_);
        }
        const std::size_t n = std::min(size, bytes_.size());
        std::memcpy(buffer, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }

    int reads() const { return reads_; }

  private:
    std::string_view bytes_;
    int code_;
    int reads_ = 0;
};

}  // namespace ase2heat::testing
