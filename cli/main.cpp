#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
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

// The files an error of a conversion names, kept as it goes, and stated
// here once: an error of reading names the input being read, the output
// while it is opened and finished, and no file for a fault of the inputs
// together (a NAME none of several inputs has); an error of writing names
// the output being written (the --svg picture's too while its points are
// kept or it is written); and an output put in place that could not be put
// back when the other failed to take its place is said to hold the new text.
class Blame {
  public:
    explicit Blame(std::string output_name)
        : output_name_(std::move(output_name)), reading_(output_name_), writing_(output_name_) {}

    void Reading(const std::string& input) { reading_ = DisplayName(input); }
    void ReadingAllInputs(const CommandLine& command) {
        reading_ = command.inputs.size() == 1 ? DisplayName(command.inputs[0]) : "";
    }
    void ReadingOutput() { reading_ = output_name_; }
    void Writing(std::string output) { writing_ = std::move(output); }
    void WritingOutput() { writing_ = output_name_; }
    void ReplacedAnyway(std::string output) { replaced_anyway_ = std::move(output); }

    // Says message of the file read, if any.
    void ComplainOfReading(const std::string& message) const {
        if (reading_.empty()) {
            Complain(message);
        } else {
            Complain(reading_, message);
        }
    }
    void ComplainOfWriting(const std::string& message) const { Complain(writing_, message); }
    void SayReplacedAnyway() const {
        if (!replaced_anyway_.empty()) {
            Complain(replaced_anyway_, "Replaced all the same: it holds the new text");
        }
    }
    // The output itself failed to be written: nothing more reaches it.
    bool OutputFailed() const { return writing_ == output_name_; }
    const std::string& output_name() const { return output_name_; }

  private:
    std::string output_name_;
    std::string reading_;
    std::string writing_;
    std::string replaced_anyway_;
};

// Converts every input into the output, or lists its shapes there; the
// output files are put in place only when all of them converted and both
// are written in full, so a failure never leaves a half-written file, nor
// one output replaced without the other. What goes straight to standard
// output or a device keeps every line converted before a failure, as cat
// would. A watch's conversion (watched) says what came of it there, and is
// thrown away when its inputs_whole says no.
class Conversion {
  public:
    Conversion(const CommandLine& command, WatchedConversion* watched)
        : command_(command),
          watched_(watched),
          blame_(command.output.value_or("standard output")) {}

    // The exit status.
    int Run();

  private:
    using Result = WatchedConversion::Result;
    // Thrown when an input changed while it was read: nothing is said.
    struct InputsMoved {};

    // Opens the outputs, and holds the lines back while they may yet be
    // thrown away.
    void Begin();
    std::uint64_t ConvertInputs();
    // A line for the output and the picture, which needs every line.
    void WriteAndKeep(std::string_view line);
    void CheckEachNameMatched();
    void WriteOutputs();
    void CommitOutputs();
    void SayCount(std::uint64_t count);
    // Says the error being handled; true when the output itself failed.
    bool SayFailure();
    void Abandon();
    void CameTo(Result result) {
        if (watched_ != nullptr) {
            watched_->result = result;
        }
    }

    const CommandLine& command_;
    WatchedConversion* watched_;
    Blame blame_;
    std::optional<OutputFile> out_;
    std::optional<ShapeChoice> choice_;
    // A name that matches nothing fails the command, and is known only
    // once every input is read: until then the lines are held back from
    // standard output, or a device, which cannot take them back.
    std::optional<HeldOutput> held_;
    // Where the lines go: held_, if held, else out_.
    OutputBuffer* lines_ = nullptr;
    std::optional<OutputFile> svg_;
    std::optional<shape::ShapeSvgOfLines> picture_;
};

int Conversion::Run() {
    try {
        if (OutputsNameOneFile(command_)) {
            CameTo(Result::kOutputFailed);
            return kExitFailure;
        }
        Begin();
        const std::uint64_t count = ConvertInputs();
        CheckEachNameMatched();
        if (watched_ != nullptr && !watched_->inputs_whole()) {
            throw InputsMoved{};
        }
        WriteOutputs();
        CommitOutputs();
        SayCount(count);
        CameTo(Result::kWritten);
        return 0;
    } catch (...) {
        if (SayFailure()) {
            return kExitFailure;
        }
    }
    Abandon();
    return kExitFailure;
}

void Conversion::Begin() {
    out_.emplace(command_.output ? OutputFile::Open(*command_.output)
                                 : OutputFile::StandardOutput());
    choice_ = ChoiceOf(command_);
    // A watch's conversion too may yet be thrown away.
    if ((choice_ || watched_ != nullptr) && out_->IsDirect()) {
        held_.emplace();
    }
    lines_ = held_ ? static_cast<OutputBuffer*>(&*held_) : &*out_;
    if (command_.svg) {
        svg_.emplace(OutputFile::Open(*command_.svg));
        picture_.emplace();
    }
}

// Without a picture the lines go straight into the output file's buffer.
std::uint64_t Conversion::ConvertInputs() {
    ShapeChoice* const chosen = choice_ ? &*choice_ : nullptr;
    std::uint64_t count = 0;
    for (const std::string& input : command_.inputs) {
        blame_.Reading(input);
        if (command_.list_shapes) {
            ListInput(command_, input, *out_);
            continue;
        }
        count += svg_ ? ConvertInput(
                            input, chosen, [this](std::string_view line) { WriteAndKeep(line); },
                            &*picture_)
                      : ConvertInput(input, chosen, *lines_);
    }
    return count;
}

void Conversion::WriteAndKeep(std::string_view line) {
    lines_->Write(line);
    lines_->Write("\r\n");
    try {
        picture_->AddLine(line);
    } catch (const OutputFileError&) {
        blame_.Writing(*command_.svg);  // its points wait in a temporary file
        throw;
    }
}

void Conversion::CheckEachNameMatched() {
    if (choice_ && !EachMatched(*choice_)) {
        blame_.ReadingAllInputs(command_);
        throw std::runtime_error(NoShapeMessage(*choice_, command_.inputs.size() > 1));
    }
}

void Conversion::WriteOutputs() {
    blame_.ReadingOutput();
    if (held_) {
        held_->HandTo(*out_);
        held_.reset();
    }
    out_->Finish();
    if (svg_) {
        blame_.Writing(*command_.svg);
        picture_->Write([this](std::string_view text) { svg_->Write(text); });
        svg_->Finish();
    }
    blame_.WritingOutput();
}

void Conversion::CommitOutputs() {
    if (!svg_) {
        out_->Commit();
        return;
    }
    const OutputFile* failed = nullptr;
    const OutputFile* replaced = nullptr;
    try {
        OutputFile::CommitTogether(*out_, *svg_, &failed, &replaced);
    } catch (...) {
        blame_.Writing(failed->name());
        if (replaced != nullptr) {
            blame_.ReplacedAnyway(replaced->name());
        }
        throw;
    }
}

// "Vertex count : N", and after a count of 0 why; a watch says it with the
// time.
void Conversion::SayCount(std::uint64_t count) {
    std::vector<std::string> notes;
    if (count == 0 && !command_.quiet && !command_.list_shapes) {
        notes = WhyNoVertexLines(command_, choice_.has_value());
    }
    if (watched_ != nullptr) {
        watched_->count = count;
        watched_->notes = std::move(notes);
    } else if (!command_.quiet && !command_.list_shapes) {
        native::WriteStandardError("Vertex count : " + std::to_string(count) + "\n");
        for (const std::string& note : notes) {
            Complain(note);
        }
    }
}

bool Conversion::SayFailure() {
    try {
        throw;
    } catch (const InputsMoved&) {
        CameTo(Result::kInputMoved);
    } catch (const CannotCreateFileError& error) {
        Complain(error.what());
        blame_.SayReplacedAnyway();
        CameTo(Result::kOutputFailed);
    } catch (const StackFileError& error) {
        blame_.ComplainOfReading(WithReason(error));  // the input's structure did not fit
        CameTo(Result::kInputFailed);
    } catch (const OutputFileError& error) {
        blame_.ComplainOfWriting(WithReason(error));
        blame_.SayReplacedAnyway();
        CameTo(Result::kOutputFailed);
        return blame_.OutputFailed();
    } catch (const std::bad_alloc&) {
        blame_.ComplainOfReading("Out of memory");
        CameTo(Result::kInputFailed);
    } catch (const std::exception& error) {
        const auto* file_error = dynamic_cast<const FileError*>(&error);
        CameTo(Result::kInputFailed);
        if (watched_ != nullptr && file_error != nullptr && IsHeldByWriter(file_error->code())) {
            CameTo(Result::kInputBusy);  // its writer still holds it: waited for, unsaid
        } else {
            blame_.ComplainOfReading(error.what());
        }
    }
    return false;
}

// What a whole conversion leaves there, as cat would: the lines chosen
// before the failure, once every NAME (and PATTERN) has chosen a shape. A
// NAME that has not may have been meant for the input that failed, and
// fails the command with nothing written. A watch's failed conversion
// leaves nothing: the next export converts whole.
void Conversion::Abandon() {
    if (!out_) {
        return;
    }
    try {
        if (held_ && watched_ == nullptr && EachMatched(*choice_)) {
            held_->HandTo(*out_);
        }
        out_->Abandon();
    } catch (const OutputFileError& error) {
        Complain(blame_.output_name(), WithReason(error));
    }
}

int Convert(const CommandLine& command, WatchedConversion* watched = nullptr) {
    return Conversion(command, watched).Run();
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
