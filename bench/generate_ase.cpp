// Writes a realistic 3ds Max ASCII Scene Export (ASE) file of about the
// requested size to standard output: header, scene, materials, then mesh
// objects (vertex, face, texture and normal lists) and spline shapes mixed so
// that the given share of all lines are shape-vertex lines. Tab-indented,
// "%.4f" numbers, CR LF line ends, as 3ds Max writes them. The same seed
// gives the same file.
//
//   generate_ase SIZE_MIB VERTEX_SHARE [SEED] > file.ase
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Writes the export to standard output piece by piece and keeps running totals. Header must come
// first, then Object as often as the caller wants. Each line goes out through Line, so the byte
// and line totals that steer Object and the caller's loop match what was passed on for writing.
class AseWriter {
  public:
    AseWriter(double vertex_share, std::uint32_t seed) : share_(vertex_share), random_(seed) {}

    void Header() {
        Line("*3DSMAX_ASCIIEXPORT\t200");
        Line("*COMMENT \"AsciiExport Version  2,00 - Mon Dec 14 09:12:44 2026\"");
        Line("*SCENE {");
        Line("\t*SCENE_FILENAME \"track.max\"");
        Line("\t*SCENE_FIRSTFRAME 0");
        Line("\t*SCENE_LASTFRAME 100");
        Line("\t*SCENE_FRAMESPEED 30");
        Line("\t*SCENE_TICKSPERFRAME 160");
        Line("\t*SCENE_BACKGROUND_STATIC 0.0000\t0.0000\t0.0000");
        Line("\t*SCENE_AMBIENT_STATIC 0.0000\t0.0000\t0.0000");
        Line("}");
        Line("*MATERIAL_LIST {");
        Line("\t*MATERIAL_COUNT 1");
        Line("\t*MATERIAL 0 {");
        Line("\t\t*MATERIAL_NAME \"Asphalt\"");
        Line("\t\t*MATERIAL_CLASS \"Standard\"");
        Line("\t\t*MATERIAL_AMBIENT 0.1000\t0.1000\t0.1000");
        Line("\t\t*MATERIAL_DIFFUSE 0.3000\t0.3000\t0.3000");
        Line("\t}");
        Line("}");
    }

    // Adds whichever kind of object brings the share of vertex lines closer
    // to the target.
    void Object() {
        // Compares vertex lines with the target share of the lines so far. With share 0.5, the 20
        // header lines give 0 < 10, so a shape comes first; if it has 100 vertices, it brings the
        // totals to 100 of 128, and 100 < 64 fails, so a mesh follows. A share of 0 gives meshes
        // only.
        if (static_cast<double>(vertex_lines_) < share_ * static_cast<double>(lines_)) {
            Shape();
        } else {
            Mesh();
        }
    }

    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t lines() const { return lines_; }
    std::uint64_t vertex_lines() const { return vertex_lines_; }

  private:
    void Shape() {
        Line("*SHAPEOBJECT {");
        // Shapes and meshes draw on the same counter, so no number repeats across the two: Line0
        // may be followed by Box1.
        Line("\t*NODE_NAME \"Line" + std::to_string(objects_++) + "\"");
        Line("\t*SHAPE_LINECOUNT 1");
        Line("\t*SHAPE_LINE 0 {");
        Line("\t\t*SHAPE_CLOSED");
        const int count = Between(100, 400);
        Line("\t\t*SHAPE_VERTEXCOUNT " + std::to_string(count));
        for (int i = 0; i < count; ++i) {
            // Every third vertex is a knot, starting with the first: 100 vertices give 34 knots
            // and 66 interpolated points. Both kinds count as vertex lines.
            const char* kind = i % 3 == 0 ? "KNOT" : "INTERP";
            Format("\t\t*SHAPE_VERTEX_%s\t%d\t%.4f\t%.4f\t%.4f", kind, i, Coordinate(),
                   Coordinate(), 0.0);
            ++vertex_lines_;
        }
        Line("\t}");
        Line("}");
    }

    // Adds 4 lines per vertex plus 18 fixed ones, none of them a shape-vertex line, so a mesh of
    // 20 vertices lowers the share by 98 lines.
    void Mesh() {
        const int vertices = Between(20, 200);
        Line("*GEOMOBJECT {");
        Line("\t*NODE_NAME \"Box" + std::to_string(objects_++) + "\"");
        Line("\t*MESH {");
        Line("\t\t*TIMEVALUE 0");
        Line("\t\t*MESH_NUMVERTEX " + std::to_string(vertices));
        Line("\t\t*MESH_NUMFACES " + std::to_string(vertices));
        Line("\t\t*MESH_VERTEX_LIST {");
        for (int i = 0; i < vertices; ++i) {
            Format("\t\t\t*MESH_VERTEX %4d\t%.4f\t%.4f\t%.4f", i, Coordinate(), Coordinate(),
                   Coordinate());
        }
        Line("\t\t}");
        Line("\t\t*MESH_FACE_LIST {");
        for (int i = 0; i < vertices; ++i) {
            // The corners wrap round at the end of the list: with 20 vertices, face 19 uses 19, 0
            // and 1. At least 20 vertices keeps the three corners distinct.
            Format(
                "\t\t\t*MESH_FACE %4d:    A: %4d B: %4d C: %4d AB:    1 BC:    1 CA:    0\t "
                "*MESH_SMOOTHING 1 \t*MESH_MTLID 0",
                i, i, (i + 1) % vertices, (i + 2) % vertices);
        }
        Line("\t\t}");
        Line("\t\t*MESH_NUMTVERTEX " + std::to_string(vertices));
        Line("\t\t*MESH_TVERTLIST {");
        for (int i = 0; i < vertices; ++i) {
            Format("\t\t\t*MESH_TVERT %d\t%.4f\t%.4f\t%.4f", i, Unit(), Unit(), 0.0);
        }
        Line("\t\t}");
        Line("\t\t*MESH_NORMALS {");
        for (int i = 0; i < vertices; ++i) {
            Format("\t\t\t*MESH_FACENORMAL %d\t%.4f\t%.4f\t%.4f", i, Unit(), Unit(), Unit());
        }
        Line("\t\t}");
        Line("\t}");
        Line("\t*MATERIAL_REF 0");
        Line("}");
    }

    // The arguments go to snprintf unchecked, so their types must fit the format: a %.4f needs
    // 0.0, not 0.
    template <typename... Args>
    void Format(const char* format, Args... args) {
        char text[256];
        // The result is the full length even when the text is cut, so a formatted line must stay
        // under 256 characters.
        const int n = std::snprintf(text, sizeof text, format, args...);
        Line(std::string_view(text, static_cast<std::size_t>(n)));
    }

    void Line(std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fwrite("\r\n", 1, 2, stdout);
        // The 2 is for the CR LF, so a lone brace counts as 3 bytes.
        bytes_ += text.size() + 2;
        ++lines_;
    }

    // Both ends are included.
    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }
    double Coordinate() { return std::uniform_real_distribution<double>(-2000.0, 2000.0)(random_); }
    double Unit() { return std::uniform_real_distribution<double>(-1.0, 1.0)(random_); }

    double share_;
    // All draws share this one engine, so adding or removing a draw changes everything after it
    // for a given seed.
    std::mt19937 random_;
    std::uint64_t bytes_ = 0;
    std::uint64_t lines_ = 0;
    std::uint64_t vertex_lines_ = 0;
    int objects_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: generate_ase SIZE_MIB VERTEX_SHARE [SEED] > file.ase\n", stderr);
        return 2;
    }
    // Shifting by 20 turns MiB into bytes: 10 becomes 10485760. Text that is not a number gives 0,
    // and then only the header is written.
    const std::uint64_t size = std::strtoull(argv[1], nullptr, 10) << 20;
    const double share = std::strtod(argv[2], nullptr);
    const auto seed =
        static_cast<std::uint32_t>(argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 1);
    // Static, because stdout goes on using the buffer until the program exits; it has to be set
    // before the first write.
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    AseWriter writer(share, seed);
    writer.Header();
    // The size is checked between objects only, so the last one is completed and the file may run
    // past the request by part of it.
    while (writer.bytes() < size) {
        writer.Object();
    }
    // Goes to standard error because standard output is the file itself.
    std::fprintf(stderr, "generate_ase: %llu bytes, %llu lines, %llu shape-vertex lines\n",
                 static_cast<unsigned long long>(writer.bytes()),
                 static_cast<unsigned long long>(writer.lines()),
                 static_cast<unsigned long long>(writer.vertex_lines()));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
