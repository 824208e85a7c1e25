#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "shape_chooser.hpp"
#include "shape_rows_reader.hpp"

// The command layer's ShapeRowsReader for the Windows window: the rows a
// reading delivers on the reader's thread wait here, and the window is
// posted message; on it, the window's thread hands them on (HandRowsTo).
// The reader's rule holds: a new reading, and the window's going, give up
// the reading under way and wait for its thread.
class ShapeRowsMailbox {
  public:
    explicit ShapeRowsMailbox(UINT message);
    ShapeRowsMailbox(const ShapeRowsMailbox&) = delete;
    ShapeRowsMailbox& operator=(const ShapeRowsMailbox&) = delete;

    // Reads the file at path as ConvertedFile's reading; window is told
    // when its rows are in.
    void Start(HWND window, std::uint64_t reading, std::string path);

    // Hands every reading delivered so far to converted, which keeps only
    // the last file's rows.
    void HandRowsTo(ase2heat::ui::ConvertedFile& converted);

  private:
    struct Delivered {
        std::uint64_t reading;
        std::vector<ase2heat::ShapeRow> rows;
    };

    UINT message_;
    std::mutex mutex_;
    HWND window_ = nullptr;
    std::vector<Delivered> delivered_;
    // Last, so that it is destroyed first: its thread has ended before the
    // mailbox it delivers to goes.
    ase2heat::ui::ShapeRowsReader reader_;
};
