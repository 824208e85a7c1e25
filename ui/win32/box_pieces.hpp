#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

#include "preview_reading.hpp"

// The output box, an edit control, as the shape preview's reader reads it
// (PreviewReader::Window's box): whole, or a large box a piece at a time
// straight from the control's own buffer.
class BoxPieces {
  public:
    explicit BoxPieces(HWND box) : box_(box) {}

    std::size_t Characters() const;
    // The whole box's text as bytes, a character no byte stands for as '?'.
    std::string Bytes() const;
    void Begin();
    ase2heat::ui::BoxSlices::Slice ReadPiece();
    std::string Take();

  private:
    HWND box_;
    // The pieces read so far, while a reading is under way.
    std::optional<ase2heat::ui::BoxSlices> slices_;
};
