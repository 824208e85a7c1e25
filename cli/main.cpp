#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "command_line.hpp"
#include "complain.hpp"
#include "control_characters.hpp"
#include "convert_ase_file.hpp"
#include "error_report.hpp"
#include "file_source.hpp"
#include "file_watch.hpp"
#include "held_output.hpp"
#include "native_file.hpp"
#include "no_vertex_lines.hpp"
#include "output_file.hpp"
#include "shape_listing.hpp"
#include "shape_selection.hpp"
#include "shape_spans.hpp"
#include "shape_svg.hpp"
#include "shell_word.hpp"
#include "stack_file.hpp"
#include "watch_loop.hpp"

namespace {

using namespace ase2heat;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

std::string DisplayName(const std::string& input) {
    return input == "-" ? "standard input" : input;
}

FileSource OpenInput(const std::string& input) {
    return input == "-" ? FileSource::StandardInput()
                        : FileSource(input, native::FifoOpening::kWaitForWriter);
}

// Every vertex line of input, or those of the shapes choice takes; a
// picture of the lines is told where each shape's lines are.
std::uint64_t ConvertInput(const std::string& input, ShapeChoice* choice, OutputLineSink sink,
                           shape::ShapeSvgOfLines* picture = nullptr) {
    FileSource in = OpenInput(input);
    if (choice != nullptr) {
        return ConvertChosenShapes(in, *choice, sink, AseLineReader::kDefaultReadSize,
                                   MakeHeldLineSpill, StackInTemporaryFile(), picture);
    }
    return picture != nullptr
               ? ConvertTellingShapes(in, sink, *picture, true, StackInTemporaryFile())
               : ConvertAseSource(in, sink);
}

// The names --shape was given, each with the forms it matches.
std::optional<ShapeChoice> ChoiceOf(const CommandLine& command) {
    if (command.shapes.empty() && command.shape_globs.empty()) {
        return std::nullopt;
    }
    std::vector<ShapeChoice::Wanted> wanted;
    // A NAME given twice is wanted, and said to match nothing, once.
    std::unordered_set<std::string_view> given;
    for (const std::string& name : command.shapes) {
        if (!given.insert(name).second) {
            continue;
        }
        std::vector<std::string> forms = FormsOfName(name);
        for (const std::string& form : std::vector<std::string>(forms)) {
            for (std::string& system_form : native::SystemNameForms(form)) {
                forms.push_back(std::move(system_form));
            }
        }
        wanted.push_back({name, std::move(forms)});
    }
    std::vector<ShapeGlob> patterns(command.shape_globs.begin(), command.shape_globs.end());
    return ShapeChoice::ByNames(std::move(wanted), std::move(patterns));
}

// A NAME as a message shows it: as the user typed it, quoted for the
// shell, so that pasted back it chooses what was asked. One with a control
// character, which a message does not show, or one the shell's quotes do
// not keep, is written as a listing writes the name it stands for, which
// reads back as that name.
std::string NameToPaste(const std::string& given) {
    if (ControlsEscaped(given) == given && !ShellWordEscapes(given)) {
        return ShellWord(given);
    }
    std::string listed;
    AppendListedName(listed, FormsOfName(given).front(), false);
    return ShellWord(ControlsEscaped(listed));
}

// Whether every NAME and PATTERN has chosen a shape so far.
bool EachMatched(const ShapeChoice& choice) {
    return choice.NamesMatchingNothing().empty() && choice.PatternsMatchingNothing().empty();
}

// "No shape or group is named "X"", and what the inputs' shapes are named,
// each as it is given back to --shape.
std::string NoShapeMessage(const ShapeChoice& choice, bool several_inputs) {
    std::string message;
    for (const std::string& name : choice.NamesMatchingNothing()) {
        message += (message.empty() ? "" : " ") + std::string("No shape or group is named ") +
                   NameToPaste(name) + ".";
    }
    for (const std::string& pattern : choice.PatternsMatchingNothing()) {
        message += (message.empty() ? "" : " ") +
                   std::string("No shape or group name matches the pattern ") +
                   ShellWord(ControlsEscaped(pattern)) + ".";
    }
    const std::vector<std::string>& seen = choice.NamesSeen();
    if (seen.empty()) {
        return message + (several_inputs ? " The inputs have no shape objects."
                                         : " The input has no shape objects.");
    }
    message += several_inputs ? " Their shapes are named" : " Its shapes are named";
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // Listed already (and cut): only its control characters to escape.
        message += (i == 0 ? " " : ", ") + ShellWord(ControlsEscaped(seen[i]));
    }
    return message + (seen.size() == ShapeChoice::kNamesKept ? ", ..." : ".");
}

// Refuses, before anything is written, an -o and a --svg that name one
// file: the picture would take the lines' place.
bool OutputsNameOneFile(const CommandLine& command) {
    if (!command.output || !command.svg || !native::NameOneFile(*command.output, *command.svg)) {
        return false;
    }
    Complain(*command.svg, "Names the same file as the output " + *command.output);
    return true;
}

// The designed text, and then the system's reason, and where it failed
// when that was not the output file: "Stream write error. No space left on
// device."
std::string WithReason(const OutputFileError& error) {
    if (dynamic_cast<const CannotCreateFileError*>(&error) != nullptr) {
        return error.what();  // gives its reason already
    }
    const std::string place = error.place().empty() ? "" : error.place() + ": ";
    return std::string(error.what()) + ". " + place + native::SystemErrorText(error.code());
}

// The rows of input's shape objects, after its name and a tab when there
// are several inputs (standard input's as grep writes it). On a terminal
// their control characters are escaped; a pipe or a file gets the bytes.
void ListInput(const CommandLine& command, const std::string& input, OutputFile& out) {
    std::string prefix;
    if (command.inputs.size() > 1) {
        AppendListedName(prefix, input == "-" ? "(standard input)" : input, false);
        prefix += '\t';
    }
    FileSource in = OpenInput(input);
    if (!out.IsTerminal()) {
        ListShapes(in, prefix, out, StackInTemporaryFile());
        return;
    }
    ControlEscapingOutput shown(out);
    ListShapes(in, prefix, shown, StackInTemporaryFile());
    shown.Finish();  // each row ends with a line feed: nothing waits
}

// After "Vertex count : 0", why, input by input, for a modder who exported
// the wrong objects: each a message, as Complain says it. A file is read
// again for its shape objects only now, so a conversion that finds lines
// never pays for it. Standard input has gone by then, and a file that is
// no regular file (a FIFO) may not give its bytes again: of those the note
// says only that no line was found.
std::vector<std::string> WhyNoVertexLines(const CommandLine& command, bool shapes_chosen) {
    if (shapes_chosen) {
        return {"The shapes chosen have no vertex lines"};  // each was found, or it failed
    }
    std::vector<std::string> notes;
    for (const std::string& input : command.inputs) {
        std::string note = "It holds no shape vertex lines; --list-shapes lists its shape objects";
        if (input != "-") {
            try {
                FileSource again(input, native::FifoOpening::kReadAsEmpty);
                if (again.AtOffsets() != nullptr) {
                    note = NoVertexLinesNote(CountShapeObjects(again, StackInTemporaryFile()));
                }
            } catch (const std::exception& error) {
                // The conversion itself has succeeded: the note says why it
                // knows no more.
                note += " (reading it again for its shape objects failed: " +
                        ErrorReportText(error.what()) + ")";
            }
        }
        notes.push_back(DisplayName(input) + ": " + note);
    }
    return notes;
}

// Converts every input into out, or lists its shapes there; the output
// files are put in place only when all of them converted and both are
// written in full, so a failure never leaves a half-written file, nor one
// output replaced without the other. What goes straight to standard output
// or a device keeps every line converted before a failure, as cat would.
// A watch's conversion (watched) says what came of it there, and is thrown
// away when its inputs_whole says no.
int Convert(const CommandLine& command, WatchedConversion* watched = nullptr) {
    using Result = WatchedConversion::Result;
    const auto came_to = [watched](Result result) {
        if (watched != nullptr) {
            watched->result = result;
        }
    };
    // Thrown when an input changed while it was read: nothing is said.
    struct InputsMoved {};
    const std::string output_name = command.output.value_or("standard output");
    std::optional<OutputFile> out;
    std::string current = output_name;
    std::string writing = output_name;
    // An output put in place that could not be put back when the other
    // failed to take its place.
    std::string replaced_anyway;
    const auto say_replaced_anyway = [&] {
        if (!replaced_anyway.empty()) {
            Complain(replaced_anyway, "Replaced all the same: it holds the new text");
        }
    };
    std::optional<ShapeChoice> choice;
    // A name that matches nothing fails the command, and is known only
    // once every input is read: until then the lines are held back from
    // standard output, or a device, which cannot take them back.
    std::optional<HeldOutput> held;
    try {
        if (OutputsNameOneFile(command)) {
            came_to(Result::kOutputFailed);
            return kExitFailure;
        }
        out.emplace(command.output ? OutputFile::Open(*command.output)
                                   : OutputFile::StandardOutput());
        choice = ChoiceOf(command);
        ShapeChoice* const chosen = choice ? &*choice : nullptr;
        // A watch's conversion too may yet be thrown away.
        if ((choice || watched != nullptr) && out->IsDirect()) {
            held.emplace();
        }
        OutputBuffer& lines = held ? static_cast<OutputBuffer&>(*held) : *out;
        std::optional<OutputFile> svg;
        std::optional<shape::ShapeSvgOfLines> picture;
        if (command.svg) {
            svg.emplace(OutputFile::Open(*command.svg));
            picture.emplace();
        }
        // The picture needs every line; without one the lines go straight
        // into the output file's buffer.
        const auto write_and_keep = [&](std::string_view line) {
            lines.Write(line);
            lines.Write("\r\n");
            try {
                picture->AddLine(line);
            } catch (const OutputFileError&) {
                writing = *command.svg;  // its points wait in a temporary file
                throw;
            }
        };
        std::uint64_t count = 0;
        for (const std::string& input : command.inputs) {
            current = DisplayName(input);
            if (command.list_shapes) {
                ListInput(command, input, *out);
                continue;
            }
            count += svg ? ConvertInput(input, chosen, write_and_keep, &*picture)
                         : ConvertInput(input, chosen, lines);
        }
        if (choice && !EachMatched(*choice)) {
            current = command.inputs.size() == 1 ? DisplayName(command.inputs[0]) : "";
            throw std::runtime_error(NoShapeMessage(*choice, command.inputs.size() > 1));
        }
        if (watched != nullptr && !watched->inputs_whole()) {
            throw InputsMoved{};
        }
        current = output_name;
        if (held) {
            held->HandTo(*out);
            held.reset();
        }
        out->Finish();
        if (svg) {
            writing = *command.svg;
            picture->Write([&svg](std::string_view text) { svg->Write(text); });
            svg->Finish();
        }
        writing = output_name;
        if (svg) {
            const OutputFile* failed = nullptr;
            const OutputFile* replaced = nullptr;
            try {
                OutputFile::CommitTogether(*out, *svg, &failed, &replaced);
            } catch (...) {
                writing = failed->name();
                if (replaced != nullptr) {
                    replaced_anyway = replaced->name();
                }
                throw;
            }
        } else {
            out->Commit();
        }
        std::vector<std::string> notes;
        if (count == 0 && !command.quiet && !command.list_shapes) {
            notes = WhyNoVertexLines(command, choice.has_value());
        }
        if (watched != nullptr) {
            watched->count = count;  // the watch says it with the time
            watched->notes = std::move(notes);
        } else if (!command.quiet && !command.list_shapes) {
            native::WriteStandardError("Vertex count : " + std::to_string(count) + "\n");
            for (const std::string& note : notes) {
                Complain(note);
            }
        }
        came_to(Result::kWritten);
        return 0;
    } catch (const InputsMoved&) {
        came_to(Result::kInputMoved);
    } catch (const CannotCreateFileError& error) {
        Complain(error.what());
        say_replaced_anyway();
        came_to(Result::kOutputFailed);
    } catch (const StackFileError& error) {
        Complain(current, WithReason(error));  // the input's structure did not fit
        came_to(Result::kInputFailed);
    } catch (const OutputFileError& error) {
        Complain(writing, WithReason(error));
        say_replaced_anyway();
        came_to(Result::kOutputFailed);
        if (writing == output_name) {
            return kExitFailure;  // the output itself failed: nothing more reaches it
        }
    } catch (const std::bad_alloc&) {
        Complain(current, "Out of memory");
        came_to(Result::kInputFailed);
    } catch (const std::exception& error) {
        const auto* file_error = dynamic_cast<const FileError*>(&error);
        came_to(Result::kInputFailed);
        if (watched != nullptr && file_error != nullptr && IsHeldByWriter(file_error->code())) {
            came_to(Result::kInputBusy);  // its writer still holds it: waited for, unsaid
        } else if (current.empty()) {
            Complain(error.what());
        } else {
            Complain(current, error.what());
        }
    }
    if (out) {
        try {
            // What a whole conversion leaves there, as cat would: the lines
            // chosen before the failure, once every NAME (and PATTERN) has chosen a
            // shape. A NAME that has not may have been meant for the input
            // that failed, and fails the command with nothing written.
            // A watch's failed conversion leaves nothing: the next export
            // converts whole.
            if (held && watched == nullptr && EachMatched(*choice)) {
                held->HandTo(*out);
            }
            out->Abandon();
        } catch (const OutputFileError& error) {
            Complain(output_name, WithReason(error));
        }
    }
    return kExitFailure;
}

int Print(const std::string& text) {
    try {
        OutputFile out = OutputFile::StandardOutput();
        out.Write(text);
        out.Commit();
    } catch (const OutputFileError& error) {
        Complain("standard output", WithReason(error));
        return kExitFailure;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    native::ReserveStandardHandles();
    native::RemoveTemporaryFilesOnSignals();
    CommandLine command;
    try {
        command = ParseCommandLine(native::ProgramArguments(argc, argv));
    } catch (const UsageError& error) {
        native::WriteStandardError("ase2heat-cli: " + ControlsEscaped(error.what()) +
                                   " (try 'ase2heat-cli --help')\n");
        return kExitUsage;
    }
    switch (command.action) {
        case CommandLine::Action::kHelp:
            return Print(kUsageText);
        case CommandLine::Action::kVersion:
            return Print(std::string("ase2heat-cli ") + ASE2HEAT_VERSION + "\n");
        case CommandLine::Action::kConvert:
            break;
    }
    if (command.watch) {
        return WatchInputs(
            command, [&command](WatchedConversion& conversion) { Convert(command, &conversion); });
    }
    return Convert(command);
}
