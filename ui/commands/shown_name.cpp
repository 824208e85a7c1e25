#include "shown_name.hpp"

#include "shape_listing.hpp"

namespace ase2heat::ui {

namespace {

class Latin1 final : public CodePage {
  public:
    void AppendText(std::string_view bytes, std::u16string& to) const override {
        for (const char byte : bytes) {
            to += static_cast<char16_t>(static_cast<unsigned char>(byte));
        }
    }
    std::optional<std::string> Bytes(std::u16string_view text) const override {
        std::string bytes;
        bytes.reserve(text.size());
        for (const char16_t c : text) {
            if (c > 0xFF) {
                return std::nullopt;
            }
            bytes += static_cast<char>(c);
        }
        return bytes;
    }
};

// One UTF-8 character at the start of bytes, as the standard allows it (no
// overlong form, no surrogate, nothing past U+10FFFF).
struct Utf8Character {
    enum Kind { kWhole, kCutShort, kInvalid } kind;
    std::size_t size;
    char32_t code;
};

Utf8Character FirstCharacter(std::string_view bytes) {
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {Utf8Character::kWhole, 1, lead};
    }
    std::size_t size = 0;
    char32_t code = 0;
    // The least second byte each lead allows, and the most, rule out the
    // overlong forms, the surrogates and what lies past U+10FFFF.
    unsigned char least = 0x80;
    unsigned char most = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0F;
        least = lead == 0xE0 ? 0xA0 : 0x80;
        most = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07;
        least = lead == 0xF0 ? 0x90 : 0x80;
        most = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {Utf8Character::kInvalid, 1, 0};
    }
    for (std::size_t i = 1; i < size; ++i) {
        if (i == bytes.size()) {
            return {Utf8Character::kCutShort, i, 0};
        }
        const unsigned char next = byte(i);
        if (next < (i == 1 ? least : 0x80) || next > (i == 1 ? most : 0xBF)) {
            return {Utf8Character::kInvalid, i, 0};
        }
        code = code << 6 | (next & 0x3F);
    }
    return {Utf8Character::kWhole, size, code};
}

// How many bytes at the start of shown are whole UTF-8 characters, when
// it reads as UTF-8 (ReadsAsUtf8); nothing otherwise.
std::optional<std::size_t> Utf8Part(std::string_view shown) {
    const bool cut = shown.ends_with(kNameCutMark);
    const std::string_view before_cut =
        cut ? shown.substr(0, shown.size() - kNameCutMark.size()) : shown;
    std::size_t at = 0;
    while (at < shown.size()) {
        const Utf8Character c = FirstCharacter(shown.substr(at));
        if (c.kind == Utf8Character::kWhole) {
            at += c.size;
            continue;
        }
        // A character cut short right before the mark of the cut.
        if (cut && at < before_cut.size() &&
            FirstCharacter(before_cut.substr(at)).kind == Utf8Character::kCutShort) {
            return at;
        }
        return std::nullopt;
    }
    return at;
}

void AppendUtf16(char32_t code, std::u16string& to) {
    if (code < 0x10000) {
        to += static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        to += static_cast<char16_t>(0xD800 + (code >> 10));
        to += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
}

// The characters that show nothing but change how the text around them is
// laid out: the bidirectional embeddings, overrides and isolates (U+202A-
// U+202E, U+2066-U+2069), which make a name read in another order than
// its bytes ("rlo" U+202E "txt.exe" reads "rloexe.txt") or reorder the
// row, and the line and paragraph separators (U+2028, U+2029), after
// which a row shows only its first line. All are E2 80 xx or E2 81 xx.
bool ChangesLayout(char32_t code) {
    return code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// shown with each character that ChangesLayout written \xHH a byte, as a
// listing on a terminal writes a control byte, when shown reads as UTF-8
// and has one; nothing otherwise.
std::optional<std::string> LayoutEscaped(std::string_view shown) {
    if (shown.find("\xE2\x80") == std::string_view::npos &&
        shown.find("\xE2\x81") == std::string_view::npos) {
        return std::nullopt;  // the common case, found at the speed of a search
    }
    const std::optional<std::size_t> utf8 = Utf8Part(shown);
    if (!utf8) {
        return std::nullopt;
    }
    constexpr char kDigits[] = "0123456789abcdef";
    std::string escaped;
    bool changed = false;
    for (std::size_t at = 0; at < *utf8;) {
        const Utf8Character c = FirstCharacter(shown.substr(at));
        if (ChangesLayout(c.code)) {
            for (std::size_t i = 0; i < c.size; ++i) {
                const auto byte = static_cast<unsigned char>(shown[at + i]);
                escaped += "\\x";
                escaped += kDigits[byte >> 4];
                escaped += kDigits[byte & 0xF];
            }
            changed = true;
        } else {
            escaped.append(shown.substr(at, c.size));
        }
        at += c.size;
    }
    if (!changed) {
        return std::nullopt;
    }
    escaped.append(shown.substr(*utf8));  // the cut character and its mark
    return escaped;
}

}  // namespace

std::string_view ShownBytes(std::string_view shown, std::optional<std::string>& escaped) {
    escaped = LayoutEscaped(shown);
    return escaped ? std::string_view(*escaped) : shown;
}

const CodePage& Latin1CodePage() {
    static const Latin1 latin1;
    return latin1;
}

bool ReadsAsUtf8(std::string_view shown) {
    return Utf8Part(shown).has_value();
}

void AppendShownName(std::string_view listed, const CodePage& other, std::u16string& to) {
    std::optional<std::string> escaped;
    const std::string_view shown = ShownBytes(listed, escaped);
    const std::optional<std::size_t> utf8 = Utf8Part(shown);
    if (!utf8) {
        other.AppendText(shown, to);
        return;
    }
    for (std::size_t at = 0; at < *utf8;) {
        const Utf8Character c = FirstCharacter(shown.substr(at));
        AppendUtf16(c.code, to);
        at += c.size;
    }
    if (*utf8 < shown.size()) {
        to.append(kNameCutMark.begin(), kNameCutMark.end());
    }
}

std::optional<std::string> Utf8Of(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDFFF) {
            if (code > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 ||
                text[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | code >> 6);
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xE0 | code >> 12);
            bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | code >> 18);
            bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

}  // namespace ase2heat::ui
