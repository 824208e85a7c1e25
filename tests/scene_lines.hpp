#pragma once

#include <string>

namespace ase2heat::testing {

// The lines of examples/scene.ase's three shapes, each ended by CR LF, as a
// conversion gives them: whole, in this order, or shape by shape.
inline const std::string kRacingLine =
    "vert(-29.6063,58.2677,0)\r\nvert(-10.0000,60.5000,0)\r\nvert(12.0000,55.0000,0)\r\n"
    "vert(30.2500,40.0000,0)\r\n";
inline const std::string kInnerWall =
    "vert(16.5133,16.5133,0)\r\nvert(-16.5133,16.5133,0)\r\nvert(-16.5133,-16.5133,0)\r\n"
    "vert(16.5133,-16.5133,0)\r\n";
inline const std::string kPitLane =
    "vert(-40.0000,-20.0000,0)\r\nvert(-5.0000,-25.0000,0)\r\nvert(35.0000,-22.5000,0)\r\n";

// text with every from replaced by to: an export written again with a
// shape renamed.
inline std::string Renamed(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A scene of shapes inside each other, in pieces to write again changed:
// Outer, of two splines (the first closed), holds Middle, which holds
// Inner; Beside follows Outer. Each vertex line's x and y are one number,
// 1 to 6 in file order.
inline const std::string kOuterStart =
    "*SHAPEOBJECT {\r\n*NODE_NAME \"Outer\"\r\n"
    "*SHAPE_LINE 0 {\r\n*SHAPE_CLOSED\r\n*SHAPE_VERTEX_KNOT 0 1 1 0\r\n}\r\n";
inline const std::string kMiddle =
    "*SHAPEOBJECT {\r\n*NODE_NAME \"Middle\"\r\n*SHAPE_VERTEX_KNOT 0 2 2 0\r\n"
    "*SHAPEOBJECT {\r\n*NODE_NAME \"Inner\"\r\n*SHAPE_VERTEX_KNOT 0 3 3 0\r\n}\r\n"
    "*SHAPE_VERTEX_KNOT 0 4 4 0\r\n}\r\n";
inline const std::string kOuterEnd = "*SHAPE_LINE 1 {\r\n*SHAPE_VERTEX_KNOT 0 5 5 0\r\n}\r\n}\r\n";
inline const std::string kBeside =
    "*SHAPEOBJECT {\r\n*NODE_NAME \"Beside\"\r\n*SHAPE_VERTEX_KNOT 0 6 6 0\r\n}\r\n";

}  // namespace ase2heat::testing
