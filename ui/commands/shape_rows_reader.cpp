#include "shape_rows_reader.hpp"

#include <exception>
#include <utility>

#include "file_source.hpp"
#include "giving_up_source.hpp"
#include "native_file.hpp"
#include "stack_file.hpp"

namespace ase2heat::ui {

std::optional<std::vector<ShapeRow>> ReadShapeRowsUnlessGivenUp(ByteSource& source,
                                                                const std::atomic<bool>& given_up) {
    GivingUpSource giving_up(source, given_up);
    std::vector<ShapeRow> rows;
    try {
        ForEachShapeRow(
            giving_up, [&rows](ShapeRow row) { rows.push_back(std::move(row)); },
            StackInTemporaryFile());
    } catch (const GivenUp&) {
        return std::nullopt;
    }
    return rows;
}

void ShapeRowsReader::Start(std::uint64_t reading, std::string path) {
    Stop();
    given_up_.store(false);
    thread_ = native::StartThreadWithoutSignals(
        [this, reading, path = std::move(path)] { Read(reading, path); });
}

void ShapeRowsReader::Stop() {
    given_up_.store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ShapeRowsReader::Read(std::uint64_t reading, const std::string& path) {
    std::optional<std::vector<ShapeRow>> rows;
    try {
        FileSource source(path);
        rows = ReadShapeRowsUnlessGivenUp(source, given_up_);
    } catch (const std::exception&) {
        return;  // nothing offered for this file (see Deliver)
    }
    if (rows) {
        deliver_(reading, std::move(*rows));
    }
}

}  // namespace ase2heat::ui
