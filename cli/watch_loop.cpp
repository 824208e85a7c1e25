#include "watch_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "control_characters.hpp"
#include "error_report.hpp"
#include "file_error.hpp"
#include "file_settling.hpp"
#include "file_watch.hpp"
#include "native_file.hpp"

namespace ase2heat {

namespace {

using std::chrono::milliseconds;
using Clock = FileSettling::Clock;

// A time the environment sets, in milliseconds; fallback when unset or not
// a whole number of them.
milliseconds MillisecondsFrom(const char* variable, milliseconds fallback) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return *end == '\0' && value >= 0 ? milliseconds(value) : fallback;
}

// "14:03:27", the local time of day.
std::string TimeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Where a conversion went: "out.txt and out.svg", "standard output".
// Every name said reaches a terminal with its control characters escaped.
std::string Destination(const CommandLine& command) {
    std::string where = command.output.value_or("standard output");
    if (command.svg) {
        where += " and " + *command.svg;
    }
    return where;
}

std::vector<FileLook> LooksOf(const std::vector<std::string>& inputs) {
    std::vector<FileLook> looks;
    looks.reserve(inputs.size());
    for (const std::string& input : inputs) {
        looks.push_back(LookAtFile(input));
    }
    return looks;
}

// One input followed: its settling, and whether its absence was said.
struct Followed {
    const std::string& name;
    FileSettling settling;
    bool said_missing = false;
};

// An output that is one of the inputs would be converted again after every
// conversion, for ever: refused, naming both, before anything is written.
bool AnOutputIsAnInput(const CommandLine& command) {
    for (const std::optional<std::string>& output : {command.output, command.svg}) {
        for (const std::string& input : command.inputs) {
            bool one = false;
            try {
                one = output && native::NameOneFile(*output, input);
            } catch (const FileError&) {
                // An output that cannot be reached: the conversion says why.
            }
            if (one) {
                native::WriteStandardError(
                    "ase2heat-cli: " +
                    ErrorReportText(
                        ControlsEscaped(*output + ": Names the same file as the input " + input)) +
                    "\n");
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int WatchInputs(const CommandLine& command,
                const std::function<void(WatchedConversion&)>& convert) {
    if (AnOutputIsAnInput(command)) {
        return 1;
    }
    const milliseconds settling_time =
        MillisecondsFrom(kSettlingTimeVariable, milliseconds(kDefaultSettlingMilliseconds));
    FileWatch watch(command.inputs, std::max(milliseconds(1),
                                             MillisecondsFrom(kPollingIntervalVariable,
                                                              FileWatch::kDefaultPollingInterval)));
    std::vector<Followed> followed;
    followed.reserve(command.inputs.size());
    for (const std::string& input : command.inputs) {
        followed.push_back({input, FileSettling(settling_time)});
    }
    // Until an output has been written once, a failure to write it ends the
    // watch, as it ends a single run: it is the user's to mend. After that
    // (a disk full, a folder taken away) the next export tries again.
    bool written_once = false;
    for (bool first = true;; first = false) {
        const Clock::time_point now = Clock::now();
        for (Followed& input : followed) {
            const FileLook look = LookAtFile(input.name);
            // A file first followed may have held still long before.
            input.settling.Look(look, now, first ? TimeSinceModified(look) : milliseconds(0));
            const bool missing = look.state == FileLook::State::kMissing;
            if (missing && !input.said_missing) {
                native::WriteStandardError("ase2heat-cli: " + ControlsEscaped(input.name) +
                                           ": File not found. Watching for it.\n");
            }
            input.said_missing = missing;
        }
        const bool all_settled = std::all_of(followed.begin(), followed.end(), [&](auto& input) {
            return input.settling.Settled(now);
        });
        const bool any_changed = std::any_of(followed.begin(), followed.end(),
                                             [](auto& input) { return input.settling.Changed(); });
        if (all_settled && any_changed) {
            const std::vector<FileLook> before = LooksOf(command.inputs);
            std::optional<std::vector<FileLook>> after;
            WatchedConversion conversion;
            conversion.inputs_whole = [&] {
                after = LooksOf(command.inputs);
                return *after == before;
            };
            convert(conversion);
            if (!after) {
                after = LooksOf(command.inputs);  // failed before the inputs were all read
            }
            const Clock::time_point read = Clock::now();
            using Result = WatchedConversion::Result;
            if (conversion.result == Result::kInputBusy) {
                // Not read: looked at again until its writer lets go, and
                // then converted once it has settled.
                for (Followed& input : followed) {
                    input.settling.Look(FileLook{.state = FileLook::State::kBusy}, read);
                }
                continue;
            }
            for (std::size_t i = 0; i < followed.size(); ++i) {
                followed[i].settling.Read(before[i], (*after)[i], read);
            }
            if (conversion.result == Result::kOutputFailed && !written_once) {
                return 1;
            }
            if (conversion.result == Result::kWritten) {
                written_once = true;
                if (!command.quiet) {
                    native::WriteStandardError(
                        TimeOfDay() + " Vertex count : " + std::to_string(conversion.count) +
                        " written to " + ControlsEscaped(Destination(command)) + "\n");
                    for (const std::string& note : conversion.notes) {
                        native::WriteStandardError(
                            "ase2heat-cli: " + ErrorReportText(ControlsEscaped(note)) + "\n");
                    }
                }
            }
            continue;  // look again at once: an input may have moved meanwhile
        }
        // Sleep until the first input still settling may have settled, or a
        // change event, or the polling interval.
        std::optional<Clock::time_point> next;
        for (const Followed& input : followed) {
            const auto decision = input.settling.NextDecision(now);
            if (decision && !input.settling.Settled(now)) {
                next = next ? std::min(*next, *decision) : *decision;
            }
        }
        watch.Wait(next ? std::chrono::ceil<milliseconds>(*next - now) : watch.PollingInterval());
    }
}

}  // namespace ase2heat
