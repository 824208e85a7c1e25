#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "shape.hpp"
#include "spilled_bytes.hpp"

namespace ase2heat::shape {

// Points kept in a temporary file rather than in memory, with their bounds,
// so that a picture of any number of them is made in the same memory: the
// points are given once, then read back as often as needed.
class PointSpool {
  public:
    PointSpool();
    PointSpool(const PointSpool&) = delete;
    PointSpool& operator=(const PointSpool&) = delete;

    void Add(double x, double y);
    // A pair that is no point, given back in its place among the points
    // but not in their bounds: what a reader of the spool marks with it is
    // its own (no point has a NaN x).
    void AddOther(double a, double b);
    // Calls visit with every point added, in order. Throws the temporary
    // file's OutputFileError (SpilledBytes) when it cannot be made, written
    // or read.
    void ForEach(const std::function<void(double x, double y)>& visit);

    // The pairs added, points and others.
    std::uint64_t size() const { return size_; }
    const Bounds& bounds() const { return bounds_; }

  private:
    void Flush();

    // The points that outgrew the buffer.
    SpilledBytes spilled_;
    std::vector<double> buffer_;
    std::uint64_t size_ = 0;
    bool bounded_ = false;
    Bounds bounds_;
};

}  // namespace ase2heat::shape
