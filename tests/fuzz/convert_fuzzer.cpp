// Feeds arbitrary bytes through the real line reader and conversion and
// compares what comes out with a deliberately simple model of the rules:
// cut at Ctrl-Z, drop every CR, split on LF, split words on separator runs;
// and the listing of shape objects and the conversion of chosen shapes
// with a model of the structure's rules: a stack of blocks, names taken
// between quotes. Any difference aborts, and so does any sanitizer report.
#include <algorithm>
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
#include "line_start_classifier.hpp"
#include "output_buffer.hpp"
#include "shape_listing.hpp"
#include "shape_selection.hpp"
#include "split_conversion.hpp"
#include "string_output.hpp"
#include "string_spill.hpp"
#include "vertex_line_scan.hpp"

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

std::string Lowered(std::string word) {
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return word;
}

std::string ModelQuoted(const std::string& line) {
    const std::size_t first = line.find('"');
    const std::size_t last = line.rfind('"');
    return first == last ? "" : line.substr(first + 1, last - first - 1);
}

std::string ModelListed(const std::string& name, bool in_groups) {
    std::string listed;
    for (char c : name) {
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r' || c == '\0' ||
            (in_groups && c == '/')) {
            listed += '\\';
            listed += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\0' ? '0' : c;
        } else {
            listed += c;
        }
    }
    return listed;
}

// The structure's rules on whole lines, with nothing counted or merged: a
// block per "{", found by walking the stack.
struct ModelScene {
    struct Shape {
        std::string name;
        bool named = false;
        std::uint64_t splines = 0;
        std::uint64_t vertices = 0;
        std::vector<bool> closed;
        bool chosen = false;
    };
    struct Block {
        char kind;  // 'o'ther, 'g'roup, 's'hape, spline 'l'ine
        std::string name;
        std::size_t shape;
    };

    std::vector<std::string> wanted;
    std::vector<bool> matched;
    std::vector<Shape> shapes;
    std::vector<Block> blocks;
    Lines rows;
    // Each vertex line's output, with its shape; chosen or not as the shape
    // is in the end.
    std::vector<std::pair<std::size_t, std::string>> owned;
    Lines converted;

    Shape* Innermost() {
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
            if (block->kind == 's') {
                return &shapes[block->shape];
            }
        }
        return nullptr;
    }
    bool Wanted(const std::string& name) {
        matched.resize(wanted.size());
        bool any = false;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (wanted[i] == name) {
                matched[i] = any = true;
            }
        }
        return any;
    }
    void Pop() {
        const Block block = blocks.back();
        blocks.pop_back();
        if (block.kind != 's') {
            return;
        }
        Shape& shape = shapes[block.shape];
        if (!shape.named) {
            shape.chosen = Wanted("") || shape.chosen;  // the empty name
        }
        std::string row = ModelListed(shape.name, false) + "\t";
        for (const Block& open : blocks) {
            if (open.kind == 'g') {
                row.append("/").append(ModelListed(open.name, true));
            }
        }
        row.append("\t").append(std::to_string(shape.splines));
        row.append("\t").append(std::to_string(shape.vertices)).append("\t");
        std::string closed;
        for (std::size_t i = 0; i < shape.closed.size(); ++i) {
            if (shape.closed[i] && (i == 0 || !shape.closed[i - 1])) {
                std::size_t last = i;
                while (last + 1 < shape.closed.size() && shape.closed[last + 1]) {
                    ++last;
                }
                closed.append(closed.empty() ? "" : ",").append(std::to_string(i));
                if (last > i) {
                    closed.append("-").append(std::to_string(last));
                }
            }
        }
        rows.push_back(row + closed);
    }
    void Line(const std::string& line) {
        const Lines words = ModelWords(line);
        const std::string first = words.empty() ? "" : Lowered(words.front());
        Shape* const shape = Innermost();
        if (first == "}" && !blocks.empty()) {
            Pop();
        } else if (first == "*node_name" && shape != nullptr && !shape->named) {
            shape->name = ModelQuoted(line);
            shape->named = true;
            shape->chosen = Wanted(shape->name) || shape->chosen;
        } else if (first == "*shape_closed" && shape != nullptr && !blocks.empty() &&
                   blocks.back().kind == 'l') {
            shape->closed[shape->splines - 1] = true;
        } else if (first == "*shape_vertex_knot" || first == "*shape_vertex_interp") {
            if (shape != nullptr) {
                ++shape->vertices;
                owned.emplace_back(static_cast<std::size_t>(shape - shapes.data()),
                                   *ModelConvert(line));
            }
        }
        if (words.empty() || words.back() != "{") {
            return;
        }
        if (first == "*shapeobject") {
            bool in_wanted_group = false;
            for (const Block& open : blocks) {
                in_wanted_group =
                    in_wanted_group || (open.kind == 'g' && std::find(wanted.begin(), wanted.end(),
                                                                      open.name) != wanted.end());
            }
            shapes.push_back({});
            shapes.back().chosen = in_wanted_group;
            blocks.push_back({'s', "", shapes.size() - 1});
        } else if (first == "*group") {
            blocks.push_back({'g', ModelQuoted(line), 0});
            Wanted(blocks.back().name);
        } else if (first == "*shape_line" && Innermost() != nullptr) {
            ++Innermost()->splines;
            Innermost()->closed.push_back(false);
            blocks.push_back({'l', "", 0});
        } else {
            blocks.push_back({'o', "", 0});
        }
    }
    void Finish() {
        while (!blocks.empty()) {
            Pop();
        }
        for (const auto& [shape, out] : owned) {
            if (shapes[shape].chosen) {
                converted.push_back(out);
            }
        }
    }
};

Lines SplitRows(const std::string& text) {
    Lines rows;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        rows.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

void Check(bool ok, const char* what);

// The listing and the conversion of chosen shapes against the model, the
// names chosen being some of the shapes' and groups' own and one that is
// nobody's.
void CheckStructure(std::string_view bytes, const Lines& model_lines, std::size_t chunk,
                    std::size_t read_size) {
    ModelScene listed;
    for (const std::string& line : model_lines) {
        listed.Line(line);
    }
    listed.Finish();
    // Every other run with a stack that spills all but a few bytes.
    const ase2heat::testing::TinyStack tiny;
    const ase2heat::StackRoom room = read_size % 2 == 0 ? ase2heat::StackRoom{} : tiny.room();
    ase2heat::MemorySource list_source(bytes, chunk);
    ase2heat::testing::StringOutput listing;
    const std::uint64_t shapes = ase2heat::ListShapes(list_source, "", listing, room, read_size);
    Check(SplitRows(listing.text) == listed.rows, "the listing of shapes");
    Check(shapes == listed.rows.size(), "the number of shapes");

    ModelScene chosen;
    std::vector<ase2heat::ShapeChoice::Wanted> wanted;
    for (std::size_t i = 0; i < listed.shapes.size(); i += 2) {
        chosen.wanted.push_back(listed.shapes[i].name);
    }
    for (const std::string& line : model_lines) {
        const Lines words = ModelWords(line);
        if (!words.empty() && Lowered(words.front()) == "*group" && chosen.wanted.size() < 8) {
            chosen.wanted.push_back(ModelQuoted(line));
        }
    }
    chosen.wanted.push_back("nobody's\t");
    for (const std::string& name : chosen.wanted) {
        wanted.push_back({name, {name}});
    }
    for (const std::string& line : model_lines) {
        chosen.Line(line);
    }
    chosen.Finish();
    ase2heat::ShapeChoice choice = ase2heat::ShapeChoice::ByNames(wanted);
    ase2heat::MemorySource choose_source(bytes, chunk, read_size % 2 == 0);
    Lines converted;
    const std::uint64_t count = ase2heat::ConvertChosenShapes(
        choose_source, choice, [&](std::string_view out) { converted.emplace_back(out); },
        read_size, ase2heat::MakeLineSpillInMemory, room);
    Check(converted == chosen.converted, "the conversion of chosen shapes");
    Check(count == converted.size(), "the count of chosen lines");
    Lines unmatched;
    chosen.matched.resize(chosen.wanted.size());
    for (std::size_t i = 0; i < chosen.wanted.size(); ++i) {
        if (!chosen.matched[i]) {
            unmatched.push_back(chosen.wanted[i]);
        }
    }
    Check(choice.NamesMatchingNothing() == unmatched, "the names matching nothing");
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "convert_fuzzer: %s differs from the model\n", what);
        std::abort();
    }
}

// The vertex-line scan over the input's whole lines (up to its last LF),
// in memory padded as it needs, and the line reader on the rest from where
// it stops: the model's lines of those bytes. And the line-start kernel in
// use against the plain one, at every offset into a block.
void CheckScan(std::string_view bytes) {
    const std::size_t last_lf = bytes.rfind('\n');
    const std::string_view run =
        bytes.substr(0, last_lf == std::string_view::npos ? 0 : last_lf + 1);
    std::string memory(run);
    memory.append(ase2heat::vertex_line_scan::kReadableAfterRun, '\0');
    ase2heat::testing::StringOutput scanned;
    std::uint64_t count = 0;
    const char* stop = nullptr;
    {
        ase2heat::line_conversion::BufferOutput lines(scanned);
        stop = ase2heat::vertex_line_scan::ConvertRun(memory.data(), memory.data() + run.size(),
                                                      lines, count);
    }
    const std::size_t taken =
        stop == nullptr ? run.size() : static_cast<std::size_t>(stop - memory.data());
    Check(taken == run.size() || taken == 0 || memory[taken - 1] == '\n' || memory[taken] == '*',
          "the scan stops at a line or its first word");
    std::string expected;
    std::uint64_t expected_count = 0;
    for (const std::string& line : ModelLines(run)) {
        if (std::optional<std::string> out = ModelConvert(line)) {
            expected += *out + "\r\n";
        }
    }
    std::string rest(run.substr(taken));
    ase2heat::MemorySource rest_source(rest, rest.size() + 1);
    std::string from_rest;
    ase2heat::ConvertAseSource(rest_source,
                               [&](std::string_view out) { from_rest.append(out).append("\r\n"); });
    for (const std::string& line : ModelLines(run.substr(0, taken))) {
        expected_count += ModelConvert(line).has_value();
    }
    Check(scanned.text + from_rest == expected, "the vertex-line scan and the reader after it");
    Check(count == expected_count, "the vertex-line scan's count");

    const std::size_t blocks = bytes.size() / ase2heat::kBlockBytes;
    if (blocks > 0) {
        std::string padded(bytes);
        padded.push_back('s');
        std::vector<ase2heat::LineStartMasks> active(blocks);
        std::vector<ase2heat::LineStartMasks> plain(blocks);
        for (std::size_t start = 0; start + blocks * ase2heat::kBlockBytes <= bytes.size() &&
                                    start < ase2heat::kBlockBytes;
             start += 7) {
            ase2heat::ClassifyLineStarts(padded.data() + start, blocks, active.data());
            ase2heat::ClassifyLineStartsWith(ase2heat::InstructionSet::kPlain,
                                             padded.data() + start, blocks, plain.data());
            for (std::size_t k = 0; k < blocks; ++k) {
                const ase2heat::LineStartMasks& a = active[k];
                const ase2heat::LineStartMasks& b = plain[k];
                Check(a.line_feeds == b.line_feeds && a.carriage_returns == b.carriage_returns &&
                          a.ctrl_zs == b.ctrl_zs && a.separators == b.separators &&
                          a.star_esses == b.star_esses,
                      "the line-start kernel against the plain one");
            }
        }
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
    const std::size_t read_size = size > 0 && data[0] >= 0x80
                                      ? ase2heat::AseLineReader::kDefaultReadSize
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
    ase2heat::AseLineReader reader(line_source, read_size);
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
        ase2heat::AseLineReader cutting(cut_source, read_size, ase2heat::CondenseForConversion);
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

    // Split into pieces of a few bytes, so that piece boundaries fall on
    // every byte of the rules (a CR, a Ctrl-Z, an LF at a piece's first or
    // last byte) and lines run over many pieces; on a few workers, whose
    // order varies from run to run. A long input has a few hundred pieces
    // at most: each piece costs its hand-overs between threads.
    const std::size_t piece = (size > 1 ? data[1] % 23 + 1 : 1) + size / 256;
    const unsigned workers = size > 2 ? data[2] % 4 + 1 : 2;
    ase2heat::MemoryAtOffsets pieces_source(bytes, workers);
    Lines converted_in_pieces;
    const std::uint64_t pieces_count = ase2heat::ConvertInPieces(
        pieces_source, [&](std::string_view out) { converted_in_pieces.emplace_back(out); },
        {piece, read_size, workers});
    Check(converted_in_pieces == expected, "ConvertInPieces");
    Check(pieces_count == expected.size(), "the vertex count in pieces");

    CheckScan(bytes);
    CheckStructure(bytes, model_lines, chunk, read_size);
    return 0;
}
