#include "watch_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "complain.hpp"
#include "control_characters.hpp"
#include "file_error.hpp"
#include "file_settling.hpp"
#include "file_watch.hpp"
#include "native_file.hpp"

namespace ase2heat {

namespace {

using std::chrono::milliseconds;
using Clock = FileSettling::Clock;

// A time the environment sets, in milliseconds; fallback when unset or not
// a whole number of them. Held to a day: more is no disk's pace but a slip,
// and it keeps the clock's arithmetic (in nanoseconds) and the system's
// waits (32-bit milliseconds, where 2^32 s would read as 0 and spin)
// within range.
milliseconds MillisecondsFrom(const char* variable, milliseconds fallback) {
    constexpr milliseconds kLongest = std::chrono::hours(24);
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return *end == '\0' && value >= 0 ? std::min(milliseconds(value), kLongest) : fallback;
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

// "1", "0.05", "1.5": a time in milliseconds said in seconds.
std::string Seconds(milliseconds time) {
    std::string text = std::to_string(time.count() / 1000);
    if (const auto rest = time.count() % 1000; rest != 0) {
        std::string fraction = std::to_string(1000 + rest).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

// One input followed: its settling, the state last said of it, and since
// when a new export of it has failed to hold still.
struct Followed {
    Followed(const std::string& input, FileSettling input_settling)
        : name(input), settling(input_settling) {}
    const std::string& name;
    FileSettling settling;
    FileLook::State said = FileLook::State::kPresent;
    std::optional<Clock::time_point> changing_since;
    bool said_changing = false;
};

// Says once that an input went missing, or that a FIFO or a device took
// its place (which is never opened: reading it would wait for a writer,
// or never end).
void SayWhatIsThere(Followed& input) {
    const FileLook::State state = input.settling.Current().state;
    if (state != input.said) {
        if (state == FileLook::State::kMissing) {
            native::WriteStandardError("ase2heat-cli: " + ControlsEscaped(input.name) +
                                       ": File not found. Watching for it.\n");
        } else if (state == FileLook::State::kNotAFile) {
            native::WriteStandardError("ase2heat-cli: " + ControlsEscaped(input.name) +
                                       ": Not a regular file (a FIFO or a device). Watching for "
                                       "an export saved in its place.\n");
        }
    }
    input.said = state == FileLook::State::kBusy ? input.said : state;
}

// An export that never holds still (a writer that touches it, a file that
// grows for ever) would otherwise leave the user with no word of why no
// conversion comes: after ten settling times the watch says once what it
// waits for. A usual export of a few seconds settles before that.
milliseconds Patience(const Followed& input) {
    return 10 * input.settling.SettlingTime();
}

void SayWhenItNeverHoldsStill(const CommandLine& command, Followed& input, Clock::time_point now) {
    if (!input.settling.Changed() || input.settling.Settled(now)) {
        input.changing_since.reset();
        input.said_changing = false;
        return;
    }
    if (!input.changing_since) {
        input.changing_since = now;
    }
    if (!input.said_changing && now - *input.changing_since >= Patience(input)) {
        input.said_changing = true;
        if (!command.quiet) {
            native::WriteStandardError("ase2heat-cli: " + ControlsEscaped(input.name) +
                                       ": Still being written; converted once it holds still for " +
                                       Seconds(input.settling.SettlingTime()) + " s.\n");
        }
    }
}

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
                Complain(*output, "Names the same file as the input " + input);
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
        followed.emplace_back(input, FileSettling(settling_time));
    }
    // Until an output has been written once, a failure to write it ends the
    // watch, as it ends a single run: it is the user's to mend. After that
    // (a disk full, a folder taken away) the next export tries again.
    bool written_once = false;
    for (bool first = true;; first = false) {
        const Clock::time_point now = Clock::now();
        for (Followed& input : followed) {
            const FileLook look = LookAtFileAgain(input.name, input.settling.Current());
            // A file first followed may have held still long before.
            input.settling.Look(look, now, first ? TimeSinceModified(look) : milliseconds(0));
            SayWhatIsThere(input);
            SayWhenItNeverHoldsStill(command, input, now);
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
                // Not read: followed as busy until its writer lets go (and
                // said, as an export that never holds still is, when that
                // takes long), then converted once it has settled.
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
                        Complain(note);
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
            if (input.changing_since && !input.said_changing) {
                const auto patience = *input.changing_since + Patience(input);
                next = next ? std::min(*next, patience) : patience;
            }
        }
        watch.Wait(next ? std::chrono::ceil<milliseconds>(*next - now) : watch.PollingInterval());
    }
}

}  // namespace ase2heat
