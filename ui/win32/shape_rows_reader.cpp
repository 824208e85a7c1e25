#include "shape_rows_reader.hpp"

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "convert_ase_file.hpp"

struct ShapeRowsReader::Mailbox {
    struct Read {
        std::uint64_t reading;
        std::vector<ase2heat::ShapeRow> rows;
    };
    std::mutex mutex;
    std::vector<Read> reads;
    // Set when the window's reader goes: later rows are not left.
    bool closed = false;
};

ShapeRowsReader::ShapeRowsReader(UINT message)
    : message_(message), mailbox_(std::make_shared<Mailbox>()) {}

ShapeRowsReader::~ShapeRowsReader() {
    const std::lock_guard<std::mutex> lock(mailbox_->mutex);
    mailbox_->closed = true;
    mailbox_->reads.clear();
}

void ShapeRowsReader::Start(HWND window, std::uint64_t reading, std::string path) {
    std::thread([window, message = message_, mailbox = mailbox_, reading, path = std::move(path)] {
        std::vector<ase2heat::ShapeRow> rows;
        try {
            rows = ase2heat::ReadShapeRows(path);
        } catch (...) {
            // The file was converted a moment ago and cannot be read again
            // (gone, or memory short): there is nothing to choose from, and
            // the conversion that filled the box went well. No rows.
            rows.clear();
        }
        {
            const std::lock_guard<std::mutex> lock(mailbox->mutex);
            if (mailbox->closed) {
                return;
            }
            mailbox->reads.push_back({reading, std::move(rows)});
        }
        ::PostMessageW(window, message, 0, 0);
    }).detach();
}

void ShapeRowsReader::HandRowsTo(ase2heat::ui::ConvertedFile& converted) {
    std::vector<Mailbox::Read> reads;
    {
        const std::lock_guard<std::mutex> lock(mailbox_->mutex);
        reads.swap(mailbox_->reads);
    }
    for (Mailbox::Read& read : reads) {
        converted.RowsRead(read.reading, std::move(read.rows));
    }
}
