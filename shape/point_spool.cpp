#include "point_spool.hpp"

#include <cerrno>

#include "file_error.hpp"

namespace ase2heat::ui {

namespace {

// Doubles written or read at a time: 64 KiB.
constexpr std::size_t kBufferDoubles = 8192;

[[noreturn]] void Fail() {
    throw FileError(errno != 0 ? errno : EIO);
}

}  // namespace

PointSpool::PointSpool() {
    buffer_.reserve(kBufferDoubles);
}

PointSpool::~PointSpool() {
    if (file_ != nullptr) {
        std::fclose(file_);  // a temporary file: removed as it closes
    }
}

void PointSpool::Add(double x, double y) {
    Extend(bounds_, size_ == 0, x, y);
    ++size_;
    buffer_.push_back(x);
    buffer_.push_back(y);
    if (buffer_.size() >= kBufferDoubles) {
        Flush();
    }
}

void PointSpool::Flush() {
    if (buffer_.empty()) {
        return;
    }
    if (file_ == nullptr) {
        errno = 0;
        file_ = std::tmpfile();
        if (file_ == nullptr) {
            Fail();
        }
    }
    errno = 0;
    if (std::fwrite(buffer_.data(), sizeof(double), buffer_.size(), file_) != buffer_.size()) {
        Fail();
    }
    buffer_.clear();
}

void PointSpool::ForEach(const std::function<void(double x, double y)>& visit) {
    if (file_ == nullptr) {
        // Few enough to have stayed in the buffer.
        for (std::size_t i = 0; i + 1 < buffer_.size(); i += 2) {
            visit(buffer_[i], buffer_[i + 1]);
        }
        return;
    }
    Flush();
    errno = 0;
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        Fail();
    }
    std::vector<double> read(kBufferDoubles);
    for (std::uint64_t left = size_ * 2; left > 0;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, read.size()));
        errno = 0;
        if (std::fread(read.data(), sizeof(double), want, file_) != want) {
            Fail();
        }
        for (std::size_t i = 0; i < want; i += 2) {
            visit(read[i], read[i + 1]);
        }
        left -= want;
    }
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        Fail();
    }
}

}  // namespace ase2heat::ui
