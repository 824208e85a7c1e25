#include "point_spool.hpp"

#include <algorithm>
#include <cerrno>

#include "file_error.hpp"

namespace ase2heat::shape {

namespace {

// Doubles written or read at a time: 64 KiB.
constexpr std::size_t kBufferDoubles = 8192;

}  // namespace

PointSpool::PointSpool() {
    buffer_.reserve(kBufferDoubles);
}

PointSpool::~PointSpool() {
    if (file_) {
        native::CloseQuietly(file_->handle);  // a scratch file: gone as it closes
    }
}

void PointSpool::Add(double x, double y) {
    Extend(bounds_, !bounded_, x, y);
    bounded_ = true;
    AddOther(x, y);
}

void PointSpool::AddOther(double a, double b) {
    ++size_;
    buffer_.push_back(a);
    buffer_.push_back(b);
    if (buffer_.size() >= kBufferDoubles) {
        Flush();
    }
}

void PointSpool::Flush() {
    if (buffer_.empty()) {
        return;
    }
    if (!file_) {
        file_ = native::MakeScratchFile();
    }
    try {
        native::WriteAll(file_->handle, {reinterpret_cast<const char*>(buffer_.data()),
                                         buffer_.size() * sizeof(double)});
    } catch (const OutputFileError& error) {
        throw OutputFileError(error, TemporaryFolderPlace(file_->folder));
    }
    buffer_.clear();
}

void PointSpool::ForEach(const std::function<void(double x, double y)>& visit) {
    if (!file_) {
        // Few enough to have stayed in the buffer.
        for (std::size_t i = 0; i + 1 < buffer_.size(); i += 2) {
            visit(buffer_[i], buffer_[i + 1]);
        }
        return;
    }
    Flush();
    std::vector<double> read(kBufferDoubles);
    for (std::uint64_t left = size_ * 2; left > 0;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, read.size()));
        ReadBack(reinterpret_cast<char*>(read.data()), want * sizeof(double), left == size_ * 2);
        for (std::size_t i = 0; i < want; i += 2) {
            visit(read[i], read[i + 1]);
        }
        left -= want;
    }
}

void PointSpool::ReadBack(char* bytes, std::size_t size, bool from_start) {
    try {
        if (from_start) {
            native::Rewind(file_->handle);
        }
        // A read may give less than asked; the doubles come whole in the end.
        for (std::size_t got = 0; got < size;) {
            const std::size_t n = native::ReadSome(file_->handle, bytes + got, size - got);
            if (n == 0) {
                throw FileError(EIO);  // shorter than what was written
            }
            got += n;
        }
    } catch (const FileError& error) {
        // The picture's own temporary file failed, not an input.
        throw OutputFileError(OutputFileError(error.code(), "Cannot read a temporary file"),
                              TemporaryFolderPlace(file_->folder));
    }
}

}  // namespace ase2heat::shape
