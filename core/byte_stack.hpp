#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ase2heat {

// Where the bottom of a ByteStack goes once the stack outgrows its memory:
// bytes written at an offset and read back from one. The system's
// temporary file (files/stack_file.hpp) is one.
class StackSpill {
  public:
    virtual ~StackSpill() = default;
    // Writes bytes at offset at, which is at most the end of what was
    // written so far; what was written past at is no longer read.
    virtual void Write(std::uint64_t at, std::string_view bytes) = 0;
    // Reads size bytes written before, from at, into to; throws when it
    // cannot have them all.
    virtual void Read(std::uint64_t at, char* to, std::size_t size) = 0;
};
using MakeStackSpill = std::function<std::unique_ptr<StackSpill>()>;

// How much of a stack stays in memory, and where the rest goes: without a
// spill everything stays in memory.
struct StackRoom {
    const MakeStackSpill* spill = nullptr;
    std::size_t memory = std::size_t{2} << 20;
};

// Bytes added and taken away at their end only, and read anywhere: the top
// (up to room.memory bytes, and at least half of that once spilled) in
// memory, the rest in one spill, made when first needed. Each byte is
// written to the spill and read back from it at most once per half of the
// memory pushed or popped past it, so that any sequence of pushes and pops
// costs time in proportion to the bytes pushed.
class ByteStack {
  public:
    explicit ByteStack(StackRoom room = {});
    ByteStack(const ByteStack&) = delete;
    ByteStack& operator=(const ByteStack&) = delete;

    std::uint64_t size() const { return bottom_ + top_.size(); }
    void Append(std::string_view bytes);
    // Takes away the bytes past size, which is at most size().
    void Truncate(std::uint64_t size);
    // Calls take with the size bytes from at, in pieces.
    void Read(std::uint64_t at, std::uint64_t size,
              const std::function<void(std::string_view)>& take) const;
    // Copies the size bytes from at to to.
    void Copy(std::uint64_t at, char* to, std::size_t size) const;
    // Whether the size bytes from a and from b are the same.
    bool Same(std::uint64_t a, std::uint64_t b, std::uint64_t size) const;

  private:
    // Writes all but the top half of the memory to the spill.
    void SpillBottom();

    StackRoom room_;
    std::unique_ptr<StackSpill> spill_;
    // The bytes from bottom_ on; those before are in spill_.
    std::string top_;
    std::uint64_t bottom_ = 0;
};

// Bytes held in a ByteStack: a name, read back in pieces.
struct StackedText {
    const ByteStack* stack = nullptr;
    std::uint64_t at = 0;
    std::uint64_t size = 0;

    // Calls take with the first most bytes (all, when fewer), in pieces.
    void Read(std::uint64_t most, const std::function<void(std::string_view)>& take) const {
        if (stack != nullptr && size > 0 && most > 0) {
            stack->Read(at, size < most ? size : most, take);
        }
    }
    std::string FirstBytes(std::size_t most) const {
        std::string bytes;
        Read(most, [&bytes](std::string_view piece) { bytes.append(piece); });
        return bytes;
    }
};

}  // namespace ase2heat
