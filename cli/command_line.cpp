/*
 * Turns the argument list into one CommandLine, or throws UsageError with the sentence to show.
 * getopt_long walks a local copy of the words and each option fills its field as it comes; the
 * words left over become the inputs. Combinations that contradict each other are refused only
 * after the walk, so the order of the options does not matter to them. The walk runs on getopt's
 * global variables (optind, opterr, optarg, optopt), so two calls must not run at the same time.
 */
#include "command_line.hpp"

#include <getopt.h>

#include <string>
#include <string_view>

namespace ase2heat {

// Nothing ties this text to kOptions or to the exit statuses main returns: a change to either has
// to be made here by hand.
const char kUsageText[] =
    "Usage: ase2heat-cli [-o FILE] [--svg FILE] [-q] [--shape NAME]...\n"
    "                    [--shape-glob PATTERN]... [INPUT...]\n"
    "       ase2heat-cli --list-shapes [-o FILE] [INPUT...]\n"
    "       ase2heat-cli --watch [-o FILE] [--svg FILE] [-q] [--shape NAME]...\n"
    "                    [--shape-glob PATTERN]... INPUT...\n"
    "Converts the shape vertices of 3ds Max ASE files into NASCAR Heat\n"
    "vert(x,y,0) lines, one per *SHAPE_VERTEX_KNOT or *SHAPE_VERTEX_INTERP line,\n"
    "each ended by CR LF, and prints the vertex count.\n"
    "\n"
    "  INPUT              an ASE file; with none, or -, reads standard input\n"
    "  -o, --output=FILE  write the lines to FILE instead of standard output;\n"
    "                     FILE is replaced only once every input has converted\n"
    "      --svg=FILE     also draw the shape the lines make, as an SVG picture\n"
    "                     (path, vertex dots, first and last point, direction)\n"
    "  -q, --quiet        do not print \"Vertex count : N\" to standard error\n"
    "      --shape=NAME   convert only the shape objects named NAME, and those in\n"
    "                     a group named NAME; may be given more than once\n"
    "      --shape-glob=PATTERN\n"
    "                     convert only the shape objects whose name, or one of\n"
    "                     whose groups' names, PATTERN matches: * any text,\n"
    "                     ? one character, [abc] [a-z] [!abc] one of (not of)\n"
    "                     those; ASCII case ignored; may be given more than\n"
    "                     once, and with --shape: the shapes of all, in order\n"
    "      --list-shapes  list each shape object instead: its name, groups,\n"
    "                     splines, vertex lines and closed splines, by tabs\n"
    "      --watch        convert, then again each time an INPUT is exported again\n"
    "                     and has held still, until interrupted\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "      --             end the options: every later argument is an INPUT\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written or a\n"
    "--shape NAME or --shape-glob PATTERN matches nothing, 2 on a usage error.\n";

namespace {

// The values begin above 255, so none can equal a short option's letter, or the ':' and '?' that
// getopt returns for errors.
enum LongOnly { kVersion = 256, kSvg, kShape, kShapeGlob, kListShapes, kWatch };

// The row of nulls ends the table both for getopt_long and for the loop in OptionsBeginningWith. A
// new option needs a row here and a case in the switch; one that takes an argument is said to need
// "a file name" unless the ':' case words it otherwise.
const option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                           {"quiet", no_argument, nullptr, 'q'},
                           {"svg", required_argument, nullptr, kSvg},
                           {"help", no_argument, nullptr, 'h'},
                           {"version", no_argument, nullptr, kVersion},
                           {"shape", required_argument, nullptr, kShape},
                           {"shape-glob", required_argument, nullptr, kShapeGlob},
                           {"list-shapes", no_argument, nullptr, kListShapes},
                           {"watch", no_argument, nullptr, kWatch},
                           {nullptr, 0, nullptr, 0}};

// The option as the user wrote it: the word up to any "=" for a long one,
// "-x" for a short one, which may share its word with others ("-qx").
std::string OptionWritten(const std::string& word, bool is_long, int short_option) {
    if (is_long) {
        // Without a "=" find returns npos and substr keeps the whole word, so "--svg=a.svg" and
        // "--svg" both give "--svg".
        return word.substr(0, word.find('='));
    }
    return std::string("-") + static_cast<char>(short_option);
}

// The long options a shortened one may stand for, as getopt_long matches
// them: ", "-joined after "--"; empty unless more than one begins with it
// (getopt then refuses it as it refuses an unknown one).
std::string OptionsBeginningWith(const std::string& written) {
    // written has to begin with "--": substr throws on a word shorter than two characters.
    const std::string begun = written.substr(2);
    std::string options;
    int matches = 0;
    for (const option* known = kOptions; known->name != nullptr; ++known) {
        if (std::string_view(known->name).starts_with(begun)) {
            options += (matches++ == 0 ? "--" : ", --") + std::string(known->name);
        }
    }
    // For "--s" this is "--svg, --shape, --shape-glob", in the table's order.
    return matches > 1 ? options : std::string();
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    // getopt starts reading at index 1, so the first word only fills the program name's place.
    std::vector<std::string> words = {"ase2heat-cli"};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, which must not grow or change from here on.
    // getopt reorders the pointers, not the strings.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // argv ends in a null pointer by convention; argc does not count it, and the inputs taken
    // below stop short of it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    CommandLine command;
    // 0 starts getopt afresh (GNU and mingw-w64 alike); errors are ours to word.
    optind = 0;
    opterr = 0;
    // The leading ':' makes getopt return ':' for a missing argument instead of '?', which lets
    // the two errors be worded apart.
    for (int option; (option = getopt_long(argc, argv.data(), ":o:qh", kOptions, nullptr)) != -1;) {
        switch (option) {
            case 'o':
                // Given twice, the last -o wins, as with --svg; --shape and --shape-glob add to
                // their lists instead.
                command.output = optarg;
                break;
            case 'q':
                command.quiet = true;
                break;
            case kSvg:
                command.svg = optarg;
                break;
            case kShape:
                command.shapes.emplace_back(optarg);
                break;
            case kShapeGlob:
                command.shape_globs.emplace_back(optarg);
                break;
            case kListShapes:
                command.list_shapes = true;
                break;
            case kWatch:
                command.watch = true;
                break;
            case 'h':
                // Parsing goes on after this, so a bad option later in the line is still an error,
                // and of -h and --version the last one counts.
                command.action = CommandLine::Action::kHelp;
                break;
            case kVersion:
                command.action = CommandLine::Action::kVersion;
                break;
            case ':': {
                // The option's word is the last one, so getopt has moved past it.
                const std::string word = argv[optind - 1];
                // optopt holds the value of the option that lacks its argument: "-qo" at the end
                // is reported as "-o", and a shortened "--sv" as the user typed it.
                throw UsageError("option " + OptionWritten(word, word.starts_with("--"), optopt) +
                                 (optopt == kShape       ? " needs a name"
                                  : optopt == kShapeGlob ? " needs a pattern"
                                                         : " needs a file name"));
            }
            default: {
                // getopt says which short option it did not know; an unknown
                // or ambiguous long one (optopt 0) is the word it has just
                // moved past.
                const std::string written = OptionWritten(argv[optind - 1], optopt == 0, optopt);
                const std::string candidates =
                    optopt == 0 ? OptionsBeginningWith(written) : std::string();
                throw UsageError(candidates.empty() ? "unknown option '" + written + "'"
                                                    : "option '" + written + "' is ambiguous (" +
                                                          candidates + ")");
            }
        }
    }
    // -o and -q may still go with --list-shapes. With several conflicts the message names one:
    // --svg first, then --shape, then --shape-glob.
    if (command.list_shapes &&
        (command.svg || !command.shapes.empty() || !command.shape_globs.empty())) {
        throw UsageError(command.svg ? "--list-shapes draws no picture (--svg)"
                         : !command.shapes.empty()
                             ? "--list-shapes lists every shape (--shape)"
                             : "--list-shapes lists every shape (--shape-glob)");
    }
    // getopt has moved the inputs behind the options, in their order.
    command.inputs.assign(argv.begin() + optind, argv.end() - 1);
    // This has to come before the check of --watch: a --watch without inputs gets "-" here and is
    // refused there.
    if (command.inputs.empty()) {
        command.inputs.emplace_back("-");
    }
    if (command.watch) {
        if (command.list_shapes) {
            throw UsageError("--watch converts; it lists no shapes (--list-shapes)");
        }
        for (const std::string& input : command.inputs) {
            if (input == "-") {
                throw UsageError("--watch follows files: name each INPUT, not standard input");
            }
        }
    }
    return command;
}

}  // namespace ase2heat
