#pragma once

#include <string>
#include <vector>

#include "byte_source.hpp"
#include "convert_ase.hpp"

namespace ase2heat::testing {

// About 3 MiB of ASE text that a reader reading ahead takes in many
// buffers: mostly vertex lines, with lines that cross every kind of
// boundary, stray CRs, and now and then a line longer than the room a line
// in progress has in front of the bytes read ahead.
inline std::string ManyBuffersOfAse() {
    std::string text;
    for (int i = 0; text.size() < (std::size_t{3} << 20); ++i) {
        const std::string n = std::to_string(i);
        text += "\t\t*SHAPE_VERTEX_KNOT\t" + n + "\t-" + n + ".25\t" + n + ".5\t0.0000\r\n";
        if (i % 97 == 0) {
            text += "*shape_vertex_interp " + n + " x" + std::string(i % 7 * 3000, ' ') + "\r y\n";
        }
        if (i % 1013 == 0) {
            text += "*MESH_FACE " + std::string(9000, 'f') + "\r\n";
        }
    }
    return text;
}

// The output lines of text, read in turn from memory.
inline std::vector<std::string> ConvertedInTurn(const std::string& text) {
    std::vector<std::string> lines;
    MemorySource source(text);
    ConvertAseSource(source, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

}  // namespace ase2heat::testing
