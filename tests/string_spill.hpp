#pragma once

// A stack's spill in a string, for tests that make a stack spill at once.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "byte_stack.hpp"

namespace ase2heat::testing {

// Counts the bytes that pass through it.
struct CountingSpill final : public StackSpill {
    std::string* bytes;
    std::uint64_t* moved;
    CountingSpill(std::string* to, std::uint64_t* count) : bytes(to), moved(count) {}
    void Write(std::uint64_t at, std::string_view written) override {
        if (at > bytes->size()) {
            throw std::logic_error("written past what the spill holds");
        }
        bytes->resize(at);
        bytes->append(written);
        *moved += written.size();
    }
    void Read(std::uint64_t at, char* to, std::size_t size) override {
        if (at + size > bytes->size()) {
            throw std::logic_error("read past what was written");
        }
        bytes->copy(to, size, at);
        *moved += size;
    }
};

// A stack of a few bytes of memory, its spill its own.
class TinyStack {
  public:
    StackRoom room() const { return {&make_, 8}; }

  private:
    std::string bytes_;
    std::uint64_t moved_ = 0;
    MakeStackSpill make_ = [this] { return std::make_unique<CountingSpill>(&bytes_, &moved_); };
};

}  // namespace ase2heat::testing
