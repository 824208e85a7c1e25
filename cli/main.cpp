#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "convert_ase_file.hpp"
#include "error_report.hpp"
#include "file_source.hpp"
#include "native_file.hpp"
#include "output_file.hpp"
#include "shape_svg.hpp"

namespace {

using namespace ase2heat;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void Complain(const std::string& message) {
    native::WriteStandardError("ase2heat-cli: " + ErrorReportText(message) + "\n");
}

void Complain(const std::string& name, const std::string& message) {
    Complain(name + ": " + message);
}

std::string DisplayName(const std::string& input) {
    return input == "-" ? "standard input" : input;
}

std::uint64_t ConvertInput(const std::string& input, OutputLineSink sink) {
    if (input == "-") {
        FileSource in = FileSource::StandardInput();
        return ConvertAseSource(in, sink);
    }
    return ConvertAseFile(input, sink, native::FifoOpening::kWaitForWriter);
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

// Converts every input into out; the output files are put in place only
// when all of them converted and both are written in full, so a failure
// never leaves a half-written file, nor one output replaced without the
// other. What goes straight to standard output or a device keeps every
// line converted before a failure, as cat would.
int Convert(const CommandLine& command) {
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
    try {
        if (OutputsNameOneFile(command)) {
            return kExitFailure;
        }
        out.emplace(command.output ? OutputFile::Open(*command.output)
                                   : OutputFile::StandardOutput());
        std::optional<OutputFile> svg;
        std::optional<ui::ShapeSvgOfLines> picture;
        if (command.svg) {
            svg.emplace(OutputFile::Open(*command.svg));
            picture.emplace();
        }
        // The picture needs every line; without one the lines go straight
        // into the output file's buffer.
        const auto write_and_keep = [&](std::string_view line) {
            out->Write(line);
            out->Write("\r\n");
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
            count += svg ? ConvertInput(input, write_and_keep) : ConvertInput(input, *out);
        }
        current = output_name;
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
        if (!command.quiet) {
            native::WriteStandardError("Vertex count : " + std::to_string(count) + "\n");
        }
        return 0;
    } catch (const CannotCreateFileError& error) {
        Complain(error.what());
        say_replaced_anyway();
    } catch (const OutputFileError& error) {
        Complain(writing, WithReason(error));
        say_replaced_anyway();
        if (writing == output_name) {
            return kExitFailure;  // the output itself failed: nothing more reaches it
        }
    } catch (const std::bad_alloc&) {
        Complain(current, "Out of memory");
    } catch (const std::exception& error) {
        Complain(current, error.what());
    }
    if (out) {
        try {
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
        native::WriteStandardError("ase2heat-cli: " + std::string(error.what()) +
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
    return Convert(command);
}
