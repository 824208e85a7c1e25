#pragma once

#include <cstddef>

namespace ase2heat::shape {

// The last of the indices first to last (first <= last) that at_or_before
// holds for, by halving: it must hold for a first run of them and for none
// after (as "the line starts at or before this position" does for lines in
// order). first when it holds for none, so a place before them all finds
// the first.
template <typename AtOrBefore>
std::size_t LastAtOrBefore(std::size_t first, std::size_t last, const AtOrBefore& at_or_before) {
    while (first < last) {
        const std::size_t middle = first + (last - first + 1) / 2;
        if (at_or_before(middle)) {
            first = middle;
        } else {
            last = middle - 1;
        }
    }
    return first;
}

}  // namespace ase2heat::shape
