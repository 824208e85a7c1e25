/*
 * Builds one look per shape, indexed by shape number, from rows that are known by place. It first
 * makes a sorted table from place to number, then marks the checked rows among those shown, and
 * last the current row. The chooser and the shapes are only read.
 */
#include "chooser_picture.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace ase2heat::ui {

std::shared_ptr<const shape::LineShapes::Looks> ChooserLooks(const ShapeChooser& chooser,
                                                             std::optional<std::size_t> current,
                                                             const shape::LineShapes& shapes) {
    using shape::style::ShapeLook;
    const std::size_t count = shapes.shape_count();
    // Each shape's place and number, by place.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_place;
    by_place.reserve(count);
    for (std::uint32_t number = 0; number < count; ++number) {
        const std::optional<std::uint64_t> place = shapes.PlaceOf(number);
        if (!place) {
            // A single shape without a place gives up the looks for all of them.
            return nullptr;
        }
        by_place.emplace_back(*place, number);
    }
    // Numbered by their first lines, shapes are in place order but where
    // one holds another.
    if (!std::is_sorted(by_place.begin(), by_place.end())) {
        std::sort(by_place.begin(), by_place.end());
    }
    const auto number_at = [&by_place](std::uint64_t place) -> std::optional<std::uint32_t> {
        // Number 0 sorts before any other at the same place, so the search lands on that place's
        // first pair. With pairs (2,1), (4,0), (7,2), place 4 gives number 0, while place 5 stops
        // at (7,2) and gives nothing.
        const auto found = std::lower_bound(by_place.begin(), by_place.end(),
                                            std::pair<std::uint64_t, std::uint32_t>(place, 0));
        if (found == by_place.end() || found->first != place) {
            return std::nullopt;
        }
        return found->second;
    };
    auto looks = std::make_shared<shape::LineShapes::Looks>(count, ShapeLook::kFaint);
    for (std::size_t visible = 0; visible < chooser.VisibleCount(); ++visible) {
        if (chooser.IsChecked(visible)) {
            if (const std::optional<std::uint32_t> number =
                    number_at(chooser.VisibleRow(visible).place)) {
                (*looks)[*number] = ShapeLook::kChosen;
            }
        }
    }
    // Must follow the loop above, since the look already set tells whether the current row is
    // chosen.
    if (current && *current < chooser.VisibleCount()) {
        if (const std::optional<std::uint32_t> number =
                number_at(chooser.VisibleRow(*current).place)) {
            (*looks)[*number] = (*looks)[*number] == ShapeLook::kChosen ? ShapeLook::kCurrent
                                                                        : ShapeLook::kCurrentFaint;
        }
    }
    return looks;
}

}  // namespace ase2heat::ui
