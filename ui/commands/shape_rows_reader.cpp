/*
 * Gathers a source's shape rows by reading it through a wrapper that holds the stop flag, and
 * turns a GivenUp exception into nullopt.
 */
#include "shape_rows_reader.hpp"

#include <utility>

#include "giving_up_source.hpp"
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
        // Rows gathered so far are dropped, so a partial list is never returned; a finished
        // reading that found none gives an empty vector instead.
        return std::nullopt;
    }
    return rows;
}

}  // namespace ase2heat::ui
