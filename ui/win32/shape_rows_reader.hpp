#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "shape_chooser.hpp"

// Reads the shape objects of a converted file for the Shapes... chooser on
// a worker thread, never on the window's: a file of a gigabyte takes as
// long to read again as it took to convert. The rows come back to the
// window's thread: the worker leaves them in a mailbox it shares with the
// window and posts message to the window, which then calls HandRowsTo.
//
// A worker is never waited for and cannot be stopped: it reads to the end
// of its file. Whatever it leaves once the window has closed (the reader
// destroyed) is dropped with the mailbox, and a message that reaches
// another window by the same handle finds nothing in that window's own
// mailbox. The end of the program ends a worker still reading.
class ShapeRowsReader {
  public:
    explicit ShapeRowsReader(UINT message);
    ~ShapeRowsReader();
    ShapeRowsReader(const ShapeRowsReader&) = delete;
    ShapeRowsReader& operator=(const ShapeRowsReader&) = delete;

    // Starts reading the file at path, for ConvertedFile's reading; window
    // is told when the rows are in.
    void Start(HWND window, std::uint64_t reading, std::string path);

    // Hands every reading finished so far to converted, which keeps only
    // the last file's rows. A file that could not be read again gives no
    // rows: the box was filled from it, and Shapes... is not offered.
    void HandRowsTo(ase2heat::ui::ConvertedFile& converted);

  private:
    struct Mailbox;

    UINT message_;
    std::shared_ptr<Mailbox> mailbox_;
};
