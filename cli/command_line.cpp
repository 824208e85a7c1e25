#include "command_line.hpp"

namespace ase2heat {

const char kUsageText[] =
    "Usage: ase2heat-cli [-o FILE] [-q] [INPUT...]\n"
    "Converts the shape vertices of 3ds Max ASE files into NASCAR Heat\n"
    "vert(x,y,0) lines, one per *SHAPE_VERTEX_KNOT or *SHAPE_VERTEX_INTERP line,\n"
    "each ended by CR LF, and prints the vertex count.\n"
    "\n"
    "  INPUT      an ASE file; with none, or -, reads standard input\n"
    "  -o FILE    write the lines to FILE instead of standard output; FILE is\n"
    "             replaced only once every input has converted\n"
    "  -q         do not print \"Vertex count : N\" to standard error\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end the options: every later argument is an INPUT\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written,\n"
    "2 on a usage error.\n";

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine command;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
            command.inputs.push_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "--help") {
            command.action = CommandLine::Action::kHelp;
        } else if (arg == "--version") {
            command.action = CommandLine::Action::kVersion;
        } else if (arg == "-q") {
            command.quiet = true;
        } else if (arg == "-o") {
            if (i + 1 == args.size()) {
                throw UsageError("option -o needs a file name");
            }
            command.output = args[++i];
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    if (command.inputs.empty()) {
        command.inputs.emplace_back("-");
    }
    return command;
}

}  // namespace ase2heat
