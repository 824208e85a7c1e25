#pragma once

// ase2heat-cli --watch: the inputs converted once, then again each time
// one is exported again and has settled (file_settling.hpp), until the
// program is interrupted. Each conversion is a single run's, replacing the
// outputs completely or not at all; this only decides when to run it and
// whether to keep what it read.

#include <cstdint>
#include <functional>

#include "command_line.hpp"

namespace ase2heat {

// One conversion of every input, as the watch asks for it and hears back.
struct WatchedConversion {
    enum class Result {
        kWritten,       // the outputs hold it
        kInputFailed,   // an input failed to read, or a --shape name matched nothing: said
        kOutputFailed,  // an output could not be written: said
        kInputMoved,    // inputs_whole said no: thrown away unsaid, read again once settled
        kInputBusy,     // its writer held an input (Windows): waited for, unsaid
    };
    // Called once every input is read and before anything is put in place:
    // false when an input changed meanwhile, which throws the conversion away.
    std::function<bool()> inputs_whole;
    Result result = Result::kInputFailed;
    std::uint64_t count = 0;  // the vertex lines written, when kWritten
};

// Runs the watch, each conversion by convert, which fills in the result.
// Returns the exit status when the watch must end: the first conversion's
// output could not be written (an output the watch could never write).
// Otherwise runs until a signal ends the program, whose handler removes
// what a conversion had begun to write.
int WatchInputs(const CommandLine& command, const std::function<void(WatchedConversion&)>& convert);

// The settling time and polling interval, in milliseconds, may be set by
// these environment variables (for tests, and for a disk slower than 3ds
// Max's usual pace), each at most a day; the defaults are FileWatch's
// polling interval and:
inline constexpr int kDefaultSettlingMilliseconds = 1000;
inline constexpr char kSettlingTimeVariable[] = "ASE2HEAT_WATCH_SETTLE_MS";
inline constexpr char kPollingIntervalVariable[] = "ASE2HEAT_WATCH_POLL_MS";

}  // namespace ase2heat
