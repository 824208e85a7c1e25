/*
 * Queues readings from the reader's thread for the window's, mutex_ guarding both queue and window
 * handle; the posted message carries no rows, so one HandRowsTo may take several readings and the
 * next find none.
 */
#include "shape_rows_mailbox.hpp"

#include <utility>

ShapeRowsMailbox::ShapeRowsMailbox(UINT message)
    : message_(message),
      reader_([this](std::uint64_t reading, std::vector<ase2heat::ShapeRow> rows) {
          HWND window;
          {
              const std::lock_guard<std::mutex> lock(mutex_);
              delivered_.push_back({reading, std::move(rows)});
              window = window_;
          }
          ::PostMessageW(window, message_, 0, 0);
      }) {}

void ShapeRowsMailbox::Start(HWND window, std::uint64_t reading, std::string path) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        window_ = window;
    }
    reader_.Start(reading, std::move(path));
}

void ShapeRowsMailbox::HandRowsTo(ase2heat::ui::ConvertedFile& converted) {
    std::vector<Delivered> delivered;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Swapped out so that RowsRead runs without holding up a delivery.
        delivered.swap(delivered_);
    }
    for (Delivered& reading : delivered) {
        converted.RowsRead(reading.reading, std::move(reading.rows));
    }
}
