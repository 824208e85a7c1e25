#include "file_source.hpp"

#include <utility>

namespace ase2heat {

FileSource::FileSource(const std::string& path, native::FifoOpening fifo)
    : handle_(native::OpenForReading(path, fifo)), owned_(true) {}

FileSource::FileSource(FileSource&& other) noexcept
    : handle_(std::exchange(other.handle_, native::kNoHandle)), owned_(other.owned_) {}

FileSource::~FileSource() {
    if (owned_ && handle_ != native::kNoHandle) {
        native::CloseQuietly(handle_);
    }
}

std::size_t FileSource::Read(char* buffer, std::size_t size) {
    return native::ReadSome(handle_, buffer, size);
}

}  // namespace ase2heat
