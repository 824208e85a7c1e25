#include "giving_up_source.hpp"

namespace ase2heat::ui {

std::size_t GivingUpSource::Read(char* buffer, std::size_t size) {
    if (given_up_.load()) {
        // A read started ahead into buffer is left, as the rules of
        // reading ahead ask, before the reading unwinds.
        source_.CancelRead();
        throw GivenUp{};
    }
    return source_.Read(buffer, size);
}

}  // namespace ase2heat::ui
