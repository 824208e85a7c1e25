/*
 * Escapes control characters one byte at a time, carrying an unfinished UTF-8 character over from
 * one Add to the next. TakeAlone handles a byte outside a sequence and sets how many bytes must
 * follow it and in what range; Add collects those, then escapes or keeps the character as a whole.
 * Settled text gathers in out_ while undecided bytes wait in sequence_, so without Finish after
 * the last Add they are lost.
 */
#include "control_characters.hpp"

namespace ase2heat {

namespace {

constexpr std::size_t kOutGathered = 4096;

// Whether a whole UTF-8 character is one a terminal takes for a control:
// the 8-bit controls (U+0080-U+009F), and what makes a terminal that lays
// text out both ways reorder or break what it shows, the bidirectional
// embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) and
// the line and paragraph separators (U+2028, U+2029).
bool IsControlInUtf8(std::string_view character) {
    const auto byte = [&character](std::size_t i) {
        return static_cast<unsigned char>(character[i]);
    };
    if (character.size() == 2) {
        // Add lets only 0x80-0xBF follow 0xC2, so an upper bound is enough: C2 9F is a control, C2
        // A0 is not.
        return byte(0) == 0xC2 && byte(1) <= 0x9F;
    }
    if (character.size() != 3 || byte(0) != 0xE2) {
        return false;
    }
    return (byte(1) == 0x80 && byte(2) >= 0xA8 && byte(2) <= 0xAE) ||
           (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9);
}

}  // namespace

void ControlEscaper::Escape(unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    out_ += "\\x";
    out_ += kDigits[byte >> 4];
    out_ += kDigits[byte & 0xF];
}

void ControlEscaper::TakeAlone(unsigned char byte) {
    if (byte < 0x20 || byte == 0x7F) {
        if (keep_layout_ && (byte == '\t' || byte == '\n')) {
            Plain(static_cast<char>(byte));
        } else {
            Escape(byte);
        }
        return;
    }
    // Lead bytes, with the range of the byte after them that UTF-8 allows
    // (no overlong forms, no surrogates, nothing past U+10FFFF).
    needed_ = 0;
    next_low_ = 0x80;
    next_high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        needed_ = 2;
        next_low_ = byte == 0xE0 ? 0xA0 : 0x80;
        next_high_ = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        needed_ = 3;
        next_low_ = byte == 0xF0 ? 0x90 : 0x80;
        next_high_ = byte == 0xF4 ? 0x8F : 0xBF;
    }
    if (needed_ > 0) {
        sequence_.assign(1, static_cast<char>(byte));
    } else if (byte >= 0x80 && byte <= 0x9F) {
        Escape(byte);  // a continuation byte alone
    } else {
        Plain(static_cast<char>(byte));
    }
}

void ControlEscaper::GiveUpSequence() {
    const std::string bytes = std::move(sequence_);
    sequence_.clear();
    needed_ = 0;
    // The lead byte is 0xC2 or higher, so it is no control by itself, and the bytes after it,
    // 0x80-0xBF, cannot begin a new sequence. E2 80 cut short by an A leaves E2 as it is, then
    // \x80.
    Plain(bytes[0]);
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        TakeAlone(static_cast<unsigned char>(bytes[i]));
    }
}

void ControlEscaper::Add(std::string_view bytes, const Write& write) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The byte that breaks a sequence still counts: with needed_ back at 0 it is taken alone
        // below and may begin the next character. C3 C2 85 gives C3 as it is, then \xc2\x85.
        if (needed_ > 0 && (byte < next_low_ || byte > next_high_)) {
            GiveUpSequence();
        }
        if (needed_ == 0) {
            TakeAlone(byte);
        } else {
            sequence_ += c;
            // Only the byte right after the lead can have a narrower range.
            next_low_ = 0x80;
            next_high_ = 0xBF;
            if (--needed_ == 0) {
                if (IsControlInUtf8(sequence_)) {
                    for (const char in : sequence_) {
                        Escape(static_cast<unsigned char>(in));
                    }
                } else {
                    out_ += sequence_;
                }
                sequence_.clear();
            }
        }
        // A threshold, not a cap: one input byte can add several output bytes, so out_ may pass it
        // slightly.
        if (out_.size() >= kOutGathered) {
            write(out_);
            out_.clear();
        }
    }
    if (!out_.empty()) {
        write(out_);
        out_.clear();
    }
}

void ControlEscaper::Finish(const Write& write) {
    if (needed_ > 0) {
        GiveUpSequence();
    }
    if (!out_.empty()) {
        write(out_);
        out_.clear();
    }
}

std::string ControlsEscaped(std::string_view text) {
    std::string escaped;
    ControlEscaper escaper(false);
    const auto append = [&escaped](std::string_view piece) { escaped.append(piece); };
    escaper.Add(text, append);
    escaper.Finish(append);
    return escaped;
}

void ControlEscapingOutput::Filled(char* end) {
    Write({built_, static_cast<std::size_t>(end - built_)});
}

OutputBuffer::Room ControlEscapingOutput::Drain(char* end) {
    Filled(end);
    // Filled has passed on or copied everything in built_, so the whole array is free again.
    return FreeRoom();
}

void ControlEscapingOutput::Write(std::string_view bytes) {
    escaper_.Add(bytes, [this](std::string_view piece) { to_.Write(piece); });
}

void ControlEscapingOutput::Finish() {
    escaper_.Finish([this](std::string_view piece) { to_.Write(piece); });
}

}  // namespace ase2heat
