#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "native_file.hpp"

namespace ase2heat {

// Bytes a caller cannot keep in memory, appended to a temporary file
// (native::MakeScratchFile) made on the first append, and read back from
// the start as often as needed. Gone as the object goes: the file is only
// ever closed, never named.
//
// Its failures are worded once, for every user: a file that cannot be made
// throws what MakeScratchFile throws; one that cannot be written throws the
// write's OutputFileError; one that cannot be read back, or gives back fewer
// bytes than it was given, throws OutputFileError ("Cannot read a temporary
// file"). Each names the temporary folder as its place.
class SpilledBytes {
  public:
    SpilledBytes() = default;
    SpilledBytes(const SpilledBytes&) = delete;
    SpilledBytes& operator=(const SpilledBytes&) = delete;
    ~SpilledBytes();

    // Appends bytes, making the file first if there is none yet (even for
    // no bytes).
    void Append(std::string_view bytes);

    // Calls take with the first size bytes appended (all of them, when
    // fewer), read into buffer: in pieces that fill it, but for the last.
    // What take throws is take's own.
    void ReadBack(std::uint64_t size, std::span<char> buffer,
                  const std::function<void(std::string_view)>& take);

    // Whether the file was made (by an Append).
    bool made() const { return file_.has_value(); }
    // How many bytes were appended.
    std::uint64_t size() const { return size_; }

  private:
    std::optional<native::ScratchFile> file_;
    std::uint64_t size_ = 0;
};

}  // namespace ase2heat
