// Feeds arbitrary bytes through the real line reader and conversion and
// compares what comes out with a deliberately simple model of the rules:
// cut at Ctrl-Z, drop every CR, split on LF, split words on separator runs.
// Any difference aborts, and so does any sanitizer report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ase_line_reader.hpp"
#include "block_classifier.hpp"
#include "byte_source.hpp"
#include "convert_ase.hpp"

namespace {

using Lines = std::vector<std::string>;

Lines ModelLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::string text;
    for (char c : bytes) {
        if (c != '\r') {
            text += c;
        }
    }
    Lines lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Lines ModelWords(const std::string& line) {
    Lines words;
    std::string word;
    for (char c : line + ' ') {
        if (c == ' ' || c == '\t' || c == '\xA0') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

std::optional<std::string> ModelConvert(const std::string& line) {
    const Lines words = ModelWords(line);
    if (words.empty()) {
        return std::nullopt;
    }
    std::string keyword = words[0];
    for (char& c : keyword) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (keyword != "*shape_vertex_interp" && keyword != "*shape_vertex_knot") {
        return std::nullopt;
    }
    const auto word = [&](std::size_t i) { return i < words.size() ? words[i] : "null_result"; };
    return "vert(" + word(2) + "," + word(3) + ",0)";
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "convert_fuzzer: %s differs from the model\n", what);
        std::abort();
    }
}

}  // namespace

// Run once per kernel, forced through ASE2HEAT_INSTRUCTION_SET: says which
// one this run exercises, and stops at once when the processor lacks it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* forced = std::getenv("ASE2HEAT_INSTRUCTION_SET");
    const std::string_view active = ase2heat::InstructionSetName(ase2heat::ActiveInstructionSet());
    if (forced != nullptr && active != forced) {
        std::fprintf(stderr, "convert_fuzzer: %s: instruction set not run by this processor\n",
                     forced);
        std::exit(0);
    }
    std::fprintf(stderr, "convert_fuzzer: instruction set %.*s\n", static_cast<int>(active.size()),
                 active.data());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks the read and buffer sizes, so that line ends and
    // CR LF pairs fall on every kind of boundary, and the buffer either
    // grows under most lines or holds many.
    const std::size_t chunk = size > 0 ? data[0] % 19 + 1 : 1;
    const std::size_t block = size > 0 && data[0] >= 0x80
                                  ? ase2heat::AseLineReader::kDefaultBlockSize
                              : size > 0 ? data[0] % 7 + 1
                                         : 1;

    const Lines model_lines = ModelLines(bytes);
    Lines expected;
    for (const std::string& line : model_lines) {
        if (std::optional<std::string> out = ModelConvert(line)) {
            expected.push_back(*out);
        }
        Check(ase2heat::ConvertAseLine(line) == ModelConvert(line), "ConvertAseLine");
    }

    ase2heat::MemorySource line_source(bytes, chunk);
    ase2heat::AseLineReader reader(line_source, block);
    Lines lines;
    std::string_view line;
    while (reader.NextLine(line)) {
        lines.emplace_back(line);
    }
    // The reader and the model may differ only in empty lines, which never
    // convert: the model keeps none after a final CR.
    Lines nonempty_lines;
    Lines nonempty_model;
    for (const std::string& l : lines) {
        if (!l.empty())
            nonempty_lines.push_back(l);
    }
    for (const std::string& l : model_lines) {
        if (!l.empty())
            nonempty_model.push_back(l);
    }
    Check(nonempty_lines == nonempty_model, "the line reader");

    // Lines condensed as they are read, and cut short once settled, must
    // convert as the whole lines do; also reading ahead, where lines cross
    // from one buffer to the other, or are extended from the second buffer
    // when too long for that.
    for (const bool ahead : {false, true}) {
        ase2heat::MemorySource cut_source(bytes, chunk, ahead);
        ase2heat::AseLineReader cutting(cut_source, block, ase2heat::CondenseForConversion);
        Lines converted_cut;
        while (cutting.NextLine(line)) {
            if (std::optional<std::string> out = ase2heat::ConvertAseLine(line)) {
                converted_cut.push_back(*out);
            }
        }
        Check(converted_cut == expected, ahead ? "lines condensed and read ahead"
                                               : "lines condensed or cut short once settled");
        Check(cutting.bytes_searched() <= size, "searching each byte once");
    }

    ase2heat::MemorySource source(bytes, chunk);
    Lines converted;
    const std::uint64_t count = ase2heat::ConvertAseSource(
        source, [&](std::string_view out) { converted.emplace_back(out); });
    Check(converted == expected, "ConvertAseSource");
    Check(count == expected.size(), "the vertex count");
    return 0;
}
