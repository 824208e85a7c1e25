#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "output_buffer.hpp"

namespace ase2heat {

// Text that may hold a hostile file's names, made safe to show on a
// terminal: a control character written to one may ring it, move the
// cursor, retitle the window or rewrite what was shown. Each byte of one is
// written \xHH, its value in two lowercase hex digits, which a listed name
// reads back as that byte (NameFromListed). The control characters:
//   - the bytes 0x00-0x1F and 0x7F (DEL);
//   - U+0080-U+009F written in UTF-8 (0xC2 0x80 to 0xC2 0x9F), which a
//     UTF-8 terminal takes for the 8-bit controls (0x9B starts a sequence
//     as ESC [ does);
//   - the bidirectional embeddings, overrides and isolates (U+202A-U+202E,
//     U+2066-U+2069) and the line and paragraph separators (U+2028,
//     U+2029) in UTF-8, with which a terminal that lays text out both
//     ways shows a name in another order than its bytes, or breaks it;
//   - a byte 0x80-0x9F that is not part of valid UTF-8, which a terminal
//     of 8-bit characters takes for one.
// Every other byte is written as it is, valid UTF-8 or not.
class ControlEscaper {
  public:
    using Write = std::function<void(std::string_view)>;

    // With keep_layout, tab and line feed are written as they are: text
    // that escaped them already (a listing) keeps its columns and rows.
    explicit ControlEscaper(bool keep_layout) : keep_layout_(keep_layout) {}

    // Writes bytes made safe; the start of a UTF-8 character at their end
    // waits for the next bytes, or Finish.
    void Add(std::string_view bytes, const Write& write);
    // Writes what waits.
    void Finish(const Write& write);

  private:
    // Gathers byte as \xHH, or as it is.
    void Escape(unsigned char byte);
    void Plain(char byte) { out_ += byte; }
    // The bytes of a UTF-8 sequence that did not complete: only its lead
    // byte can start one, so the rest are taken as bytes alone.
    void GiveUpSequence();
    void TakeAlone(unsigned char byte);

    bool keep_layout_;
    // A UTF-8 sequence begun: its bytes so far, how many more it needs, and
    // the range its next byte must be in.
    std::string sequence_;
    int needed_ = 0;
    unsigned char next_low_ = 0x80;
    unsigned char next_high_ = 0xBF;
    // What Add writes, gathered so that write is called once a piece.
    std::string out_;
};

// text with its control characters escaped, tab and line feed too: for a
// message, which is one line.
std::string ControlsEscaped(std::string_view text);

// Output that reaches another with its control characters escaped, tab and
// line feed kept: a listing shown on a terminal. Call Finish at the end.
class ControlEscapingOutput final : public OutputBuffer {
  public:
    explicit ControlEscapingOutput(OutputBuffer& to) : escaper_(true), to_(to) {}
    ControlEscapingOutput(const ControlEscapingOutput&) = delete;
    ControlEscapingOutput& operator=(const ControlEscapingOutput&) = delete;
    ~ControlEscapingOutput() = default;

    Room FreeRoom() override { return {built_, built_ + sizeof built_}; }
    void Filled(char* end) override;
    Room Drain(char* end) override;
    void Write(std::string_view bytes) override;
    void Finish();

  private:
    ControlEscaper escaper_;
    OutputBuffer& to_;
    char built_[kLeastRoomAfterDrain];
};

}  // namespace ase2heat
