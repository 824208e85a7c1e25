#pragma once

#include <cstddef>
#include <string_view>

namespace ase2heat {

// Where the conversion builds output lines in place: the free room of a
// buffer that its owner writes out when asked. Short lines are built in the
// room without any call; the calls below come only when the room runs
// short, for a long line, and at the start and end of a conversion.
class OutputBuffer {
  public:
    struct Room {
        char* next;
        char* limit;
    };

    // After Drain, at least this much room is free.
    static constexpr std::size_t kLeastRoomAfterDrain = 4096;

    // The free room now.
    virtual Room FreeRoom() = 0;
    // The bytes up to end are built: they are the buffer's from now on.
    virtual void Filled(char* end) = 0;
    // The same, then writes out what the buffer holds, and gives the room
    // that is then free.
    virtual Room Drain(char* end) = 0;
    // Adds bytes after what is built, however many.
    virtual void Write(std::string_view bytes) = 0;

  protected:
    ~OutputBuffer() = default;
};

}  // namespace ase2heat
