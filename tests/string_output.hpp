#pragma once

#include <string>
#include <string_view>

#include "output_buffer.hpp"

namespace ase2heat::testing {

// An output buffer that keeps everything written to it, for comparing.
class StringOutput final : public OutputBuffer {
  public:
    std::string text;

    Room FreeRoom() override { return {room_, room_ + sizeof room_}; }
    void Filled(char* end) override { text.append(room_, end); }
    Room Drain(char* end) override {
        Filled(end);
        return FreeRoom();
    }
    void Write(std::string_view bytes) override { text.append(bytes); }

  private:
    char room_[OutputBuffer::kLeastRoomAfterDrain * 2];
};

}  // namespace ase2heat::testing
