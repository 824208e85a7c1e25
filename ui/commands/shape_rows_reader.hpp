#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "byte_source.hpp"
#include "shape_listing.hpp"

namespace ase2heat::ui {

// The rows of source's shape objects, as ForEachShapeRow gives them, unless
// given_up is set: it is looked at before each read of source, and once it
// is set the reading stops there and gives nothing. Throws what source
// throws.
std::optional<std::vector<ShapeRow>> ReadShapeRowsUnlessGivenUp(ByteSource& source,
                                                                const std::atomic<bool>& given_up);

// Reads the shape objects of the file the box was filled from, for the
// Shapes... chooser, on a thread of its own: the window's thread must not
// wait for a file of a gigabyte. One reading at a time: Start gives up the
// reading under way, if any, and Stop (also on destruction) gives it up and
// waits for its thread. A reading given up stops before its next read of
// the file, so that wait is at most one read (a megabyte of a disk file);
// a reading given up delivers nothing.
class ShapeRowsReader {
  public:
    // Called on the reader's thread with a reading's rows, to hand them to
    // the window's thread (ConvertedFile::RowsRead there). A file that
    // cannot be read again, or whose rows do not fit in memory, delivers
    // nothing: its lines are in the box already, and Shapes... is simply
    // not offered for it.
    using Deliver = std::function<void(std::uint64_t reading, std::vector<ShapeRow> rows)>;

    explicit ShapeRowsReader(Deliver deliver) : deliver_(std::move(deliver)) {}
    ShapeRowsReader(const ShapeRowsReader&) = delete;
    ShapeRowsReader& operator=(const ShapeRowsReader&) = delete;
    ~ShapeRowsReader() { Stop(); }

    // Reads the rows of the file at path (ReadShapeRows) as reading
    // (ConvertedFile::Converted's number).
    void Start(std::uint64_t reading, std::string path);
    void Stop();

  private:
    void Read(std::uint64_t reading, const std::string& path);

    Deliver deliver_;
    std::atomic<bool> given_up_{false};
    std::thread thread_;
};

}  // namespace ase2heat::ui
