#include "convert_ase.hpp"

#include <cstring>

#include "ase_line_reader.hpp"
#include "extract_word.hpp"
#include "file_source.hpp"

namespace ase2heat {

namespace {

std::uint64_t Load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Lower-cases the ASCII capitals among eight bytes at once; every other byte
// value, 0x80 and above included, is left as it is.
std::uint64_t LowerAscii8(std::uint64_t bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = kOnes * 0x80;
    const std::uint64_t low7 = bytes & ~kHigh;
    const std::uint64_t above_z = low7 + kOnes * (0x7F - 'Z');
    const std::uint64_t from_a = low7 + kOnes * (0x80 - 'A');
    const std::uint64_t capitals = from_a & ~above_z & ~bytes & kHigh;
    return bytes | (capitals >> 2);
}

bool SameLowered8(const char* text, const char* keyword) {
    return LowerAscii8(Load8(text)) == Load8(keyword);
}

// The keyword's length when word starts with "*shape_vertex_knot" or
// "*shape_vertex_interp" (ASCII case ignored) followed by a separator or the
// end, else 0. Compares in overlapping eight-byte pieces, so most ASE lines
// ("*MESH_VERTEX", "*SHAPE_LINE") are turned away after one or two.
std::size_t ShapeVertexKeywordSize(std::string_view word) {
    static constexpr char kKnot[] = "*shape_vertex_knot";
    static constexpr char kInterp[] = "*shape_vertex_interp";
    constexpr std::size_t kKnotSize = sizeof kKnot - 1;
    constexpr std::size_t kInterpSize = sizeof kInterp - 1;

    const auto ends_word_at = [&](std::size_t size) {
        return word.size() == size || IsWordSeparator(word[size]);
    };
    const char* p = word.data();
    if (word.size() < kKnotSize || !SameLowered8(p, kKnot)) {
        return 0;
    }
    if (SameLowered8(p + 10, kKnot + 10) && ends_word_at(kKnotSize)) {
        return kKnotSize;
    }
    if (word.size() >= kInterpSize && SameLowered8(p + 8, kInterp + 8) &&
        SameLowered8(p + 12, kInterp + 12) && ends_word_at(kInterpSize)) {
        return kInterpSize;
    }
    return 0;
}

}  // namespace

bool AppendVertexLine(std::string_view line, std::string& out) {
    std::size_t start = 0;
    while (start < line.size() && IsWordSeparator(line[start])) {
        ++start;
    }
    const std::size_t keyword_size = ShapeVertexKeywordSize(line.substr(start));
    if (keyword_size == 0) {
        return false;
    }
    // After the keyword come the vertex number (unused), x, y and z (unused).
    const std::string_view rest = line.substr(start + keyword_size);
    const std::optional<std::string_view> x = FindWord(rest, 2);
    std::optional<std::string_view> y;
    if (x) {
        y = FindWord(rest.substr(static_cast<std::size_t>(x->data() + x->size() - rest.data())), 1);
    }
    out.append("vert(").append(x.value_or(kNullResult));
    out.append(",").append(y.value_or(kNullResult)).append(",0)");
    return true;
}

std::optional<std::string> ConvertAseLine(std::string_view line) {
    std::string out;
    if (!AppendVertexLine(line, out)) {
        return std::nullopt;
    }
    return out;
}

std::uint64_t ConvertAseSource(ByteSource& source, const OutputLineSink& sink) {
    AseLineReader reader(source);
    std::string output;
    std::uint64_t count = 0;
    std::string_view line;
    while (reader.NextLine(line)) {
        output.clear();
        if (AppendVertexLine(line, output)) {
            sink(output);
            ++count;
        }
    }
    return count;
}

std::uint64_t ConvertAseFile(const std::string& path, const OutputLineSink& sink) {
    FileSource source(path);
    return ConvertAseSource(source, sink);
}

}  // namespace ase2heat
