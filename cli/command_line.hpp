#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ase2heat {

// What the user asked ase2heat-cli to do.
struct CommandLine {
    enum class Action { kConvert, kHelp, kVersion };

    Action action = Action::kConvert;
    std::vector<std::string> inputs;  // "-" is standard input; none means "-"
    std::optional<std::string> output;
    // Where to draw the shape of every input together, as SVG.
    std::optional<std::string> svg;
    bool quiet = false;
    // List the inputs' shape objects instead of converting.
    bool list_shapes = false;
    // Convert only the shapes, or the groups' shapes, of these names.
    std::vector<std::string> shapes;
    // And those whose name, or a group's, one of these patterns matches.
    std::vector<std::string> shape_globs;
    // Convert again each time an input is written again, until interrupted
    // (watch_loop.hpp).
    bool watch = false;
};

// Words the command line does not understand; the text says which.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. "--" ends the options.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

extern const char kUsageText[];

}  // namespace ase2heat
