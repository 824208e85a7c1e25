#include "point_spool.hpp"

namespace ase2heat::shape {

namespace {

// Doubles written or read at a time: 64 KiB.
constexpr std::size_t kBufferDoubles = 8192;

}  // namespace

PointSpool::PointSpool() {
    buffer_.reserve(kBufferDoubles);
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
    spilled_.Append(
        {reinterpret_cast<const char*>(buffer_.data()), buffer_.size() * sizeof(double)});
    buffer_.clear();
}

void PointSpool::ForEach(const std::function<void(double x, double y)>& visit) {
    if (!spilled_.made()) {
        // Few enough to have stayed in the buffer.
        for (std::size_t i = 0; i + 1 < buffer_.size(); i += 2) {
            visit(buffer_[i], buffer_[i + 1]);
        }
        return;
    }
    Flush();
    // Each piece but the last fills read, a whole number of pairs; so does
    // the last, since only whole pairs were written.
    std::vector<double> read(kBufferDoubles);
    spilled_.ReadBack(UINT64_MAX,
                      {reinterpret_cast<char*>(read.data()), read.size() * sizeof(double)},
                      [&read, &visit](std::string_view piece) {
                          const std::size_t doubles = piece.size() / sizeof(double);
                          for (std::size_t i = 0; i + 1 < doubles; i += 2) {
                              visit(read[i], read[i + 1]);
                          }
                      });
}

}  // namespace ase2heat::shape
