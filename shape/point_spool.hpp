#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "shape.hpp"

namespace ase2heat::ui {

// Points kept in a temporary file rather than in memory, with their bounds,
// so that a picture of any number of them is made in the same memory: the
// points are given once, then read back as often as needed.
class PointSpool {
  public:
    PointSpool();
    ~PointSpool();
    PointSpool(const PointSpool&) = delete;
    PointSpool& operator=(const PointSpool&) = delete;

    void Add(double x, double y);
    // Calls visit with every point added, in order. Throws FileError when
    // the temporary file cannot be written or read.
    void ForEach(const std::function<void(double x, double y)>& visit);

    std::uint64_t size() const { return size_; }
    const Bounds& bounds() const { return bounds_; }

  private:
    void Flush();

    std::FILE* file_ = nullptr;
    std::vector<double> buffer_;
    std::uint64_t size_ = 0;
    Bounds bounds_;
};

}  // namespace ase2heat::ui
