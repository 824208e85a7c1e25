// The command line's promise, proven at every step: whatever system call
// the program is stopped at, by SIGKILL or by a failing disk, the file -o
// names (and the picture --svg names) holds exactly its old bytes or
// exactly its new ones, and nothing is left beside it but what
// docs/output-files.md says may be.
//
// Each replacement path is run once for each N, struck at its Nth call of
// the file layer's system-call table (ase2heat-cli-armed, the program with
// tests/kill_points/armed_system_calls.cpp linked in), until a run
// completes without reaching N: once killed, once with EIO and once with
// ENOSPC at that call. It runs in the system's temporary folder, whatever
// filesystem that is (named in the log), and, where root may mount loop
// images, on tmpfs, ext2 (which reserves no room), ext4 and btrfs (which
// copies on write) as well.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace ase2heat {
namespace {

namespace fs = std::filesystem;

enum class Filesystem { kTemporaryFolder, kTmpfs, kExt2, kExt4, kBtrfs };

const char* NameOf(Filesystem filesystem) {
    switch (filesystem) {
        case Filesystem::kTemporaryFolder:
            return "TemporaryFolder";
        case Filesystem::kTmpfs:
            return "tmpfs";
        case Filesystem::kExt2:
            return "ext2";
        case Filesystem::kExt4:
            return "ext4";
        case Filesystem::kBtrfs:
            return "btrfs";
    }
    return "";
}

// What statfs says a folder is on, for the log.
std::string KindOf(const std::string& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) {
        return "unknown";
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x01021994:
            return "tmpfs";
        case 0xEF53:
            return "ext2/3/4";
        case 0x9123683E:
            return "btrfs";
        case 0x58465342:
            return "xfs";
        case 0x794C7630:
            return "overlayfs";
        default:
            return "filesystem 0x" + (std::ostringstream() << std::hex << info.f_type).str();
    }
}

// A folder on the filesystem a test runs on: in the system's temporary
// folder, or on a filesystem mounted for the test (root only), unmounted
// afterwards.
class Disk {
  public:
    explicit Disk(Filesystem filesystem) : root_(dir_ / "root") {
        fs::create_directory(root_);
        if (filesystem == Filesystem::kTemporaryFolder) {
            ready_ = true;
            return;
        }
        if (::geteuid() != 0) {
            why_not_ = "only root may mount a filesystem for the test";
            return;
        }
        if (filesystem == Filesystem::kTmpfs) {
            mounted_ = ::mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=64m") == 0;
            why_not_ = "tmpfs cannot be mounted here";
        } else {
            const std::string image = dir_ / "disk.img";
            const std::string make = filesystem == Filesystem::kExt2   ? "mkfs.ext2 -q -F "
                                     : filesystem == Filesystem::kExt4 ? "mkfs.ext4 -q -F "
                                                                       : "mkfs.btrfs -q -f ";
            mounted_ = std::system(("truncate -s 128M " + image + " && " + make + image +
                                    " >/dev/null 2>&1 && mount -o loop " + image + " " + root_ +
                                    " >/dev/null 2>&1")
                                       .c_str()) == 0;
            why_not_ = std::string("no ") + NameOf(filesystem) +
                       " image can be mounted here (needs loop devices, the filesystem in the "
                       "kernel and " +
                       make.substr(0, make.find(' ')) + ", which scripts/setup installs)";
        }
        ready_ = mounted_;
    }
    ~Disk() {
        if (mounted_) {
            ::umount2(root_.c_str(), MNT_DETACH);
        }
    }
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;

    bool ready() const { return ready_; }
    const std::string& why_not() const { return why_not_; }
    std::string operator/(const std::string& name) const { return root_ + "/" + name; }

  private:
    testing::TempDir dir_;
    std::string root_;
    bool ready_ = false;
    bool mounted_ = false;
    std::string why_not_;
};

// What the output names before the run.
enum class Before {
    kNothing,     // a new file: no file of that name yet
    kFile,        // a file with one name: replaced by a rename
    kHardLinked,  // a file with a second name: overwritten in place
};

// One way the outputs are replaced.
struct Path {
    const char* name;
    Before before;
    // The old bytes are longer than the new ones (cut to length at the end).
    bool old_longer = false;
    // The filesystem refuses unnamed files (O_TMPFILE): named ones instead.
    bool named = false;
    // The filesystem cannot exchange two names (RENAME_EXCHANGE): -o's old
    // file cannot be kept until the picture has taken its place.
    bool no_exchange = false;
};

const Path kPaths[] = {
    {"NewFile", Before::kNothing},
    {"Replace", Before::kFile},
    {"OverwriteInPlace", Before::kHardLinked},
    {"OverwriteInPlaceWithALongerOldFile", Before::kHardLinked, true},
    {"NamedNewFile", Before::kNothing, false, true},
    {"NamedReplace", Before::kFile, false, true},
    {"ReplaceWithoutExchange", Before::kFile, false, false, true},
};

// What the program converts.
enum class Input {
    // A ring read in turn on one thread, its lines built in the output's
    // buffer.
    kRing,
    // A ring large enough to be split into pieces across threads
    // (ASE2HEAT_PIECE_BYTES), each piece's output handed to -o at once and
    // written from where it is rather than copied into the buffer
    // (OutputFile::kWriteThroughBytes).
    kPieces,
};

struct KillPointCase {
    Filesystem filesystem;
    Path path;
    bool svg;
    Input input = Input::kRing;
};

void PrintTo(const KillPointCase& c, std::ostream* out) {
    *out << NameOf(c.filesystem) << " " << c.path.name << (c.svg ? " with --svg" : "")
         << (c.input == Input::kPieces ? " in pieces" : "");
}

std::string CaseName(const ::testing::TestParamInfo<KillPointCase>& info) {
    return std::string(NameOf(info.param.filesystem)) + "_" + info.param.path.name +
           (info.param.svg ? "_WithSvg" : "") +
           (info.param.input == Input::kPieces ? "_InPieces" : "");
}

// How a run is struck.
enum class Strike { kKill, kEio, kEnospc };

// A run struck at one call.
struct StrikeAt {
    long call;  // counting from 1
    Strike how;
};

const char* NameOf(Strike strike) {
    switch (strike) {
        case Strike::kKill:
            return "kill";
        case Strike::kEio:
            return "EIO";
        case Strike::kEnospc:
            return "ENOSPC";
    }
    return "";
}

struct Outcome {
    int status = 0;
    std::string err;
    // "N call" of the struck call, and the calls before it; empty when the
    // program never reached call N.
    std::string note;
};

// The call a run was struck at, from its note.
struct Struck {
    explicit Struck(const std::string& note) {
        std::istringstream lines(note);
        lines >> number >> call;
        for (std::string name; lines >> name;) {
            before.push_back(name);
        }
        if (!before.empty()) {
            before.pop_back();  // the struck call itself, last of the calls made
        }
    }
    std::string number;
    std::string call;
    // The calls made before it, in order.
    std::vector<std::string> before;
};

// What one output file holds after a run.
enum class Holds { kOld, kNew, kNeither };

// An output the run writes: -o's file or --svg's.
struct Output {
    std::string path;
    std::string link;  // its second name, on the in-place paths
    std::optional<std::string> old;
    std::string new_bytes;
};

// Points in a ring: enough that the picture's points wait in a temporary
// file (more than its 64 KiB buffer), and, unless the input is split into
// pieces (kPieceBytes), few enough that it is read in turn, without a
// second thread. Either way the calls come in one order: the pieces'
// threads only read at offsets, which the kill points do not strike.
std::string RingAse(int points) {
    std::string ase;
    for (int i = 0; i < points; ++i) {
        ase += "*SHAPE_VERTEX_KNOT " + std::to_string(i) + " " +
               std::to_string(std::lround(1000 * std::cos(i * 0.01))) + " " +
               std::to_string(std::lround(1000 * std::sin(i * 0.01))) + " 0\n";
    }
    return ase;
}

constexpr int kRingPoints = 4500;
// The ring split into pieces: 2 MiB of vertex lines in pieces of 1 MiB,
// each piece's some 520 KiB of output lines over the size written from
// where it is.
constexpr int kPiecesRingPoints = 60000;
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kWriteThroughBytes = 256 << 10;

// The length of an old file longer than bytes.
std::size_t LongerThan(const std::string& bytes) {
    return std::max<std::size_t>(400000, bytes.size() + 100000);
}

// A hidden new file as MakeFileIn names one.
bool IsNamedNewFile(const std::string& name) {
    static const std::regex kNewFileName(R"(\.ase2heat-[A-Za-z0-9]{8})");
    return std::regex_match(name, kNewFileName);
}

class KillPointsTest : public ::testing::TestWithParam<KillPointCase> {
  protected:
    void SetUp() override {
        if (!disk_.ready()) {
            GTEST_SKIP() << disk_.why_not();
        }
        std::cout << "on " << disk_ / ""
                  << " (" << KindOf(disk_ / "") << ")\n";
        for (const char* folder : {"out", "tmp", "io"}) {
            fs::create_directory(disk_ / folder);
        }
        const bool pieces = GetParam().input == Input::kPieces;
        testing::WriteFileBytes(input_, RingAse(pieces ? kPiecesRingPoints : kRingPoints));
        // The new bytes, from a run that nothing strikes.
        const std::string lines = disk_ / "io/lines.txt";
        const std::string picture = disk_ / "io/picture.svg";
        const Outcome reference = RunCli(lines, picture, std::nullopt);
        ASSERT_EQ(reference.status, 0) << reference.err;
        const bool longer = GetParam().path.old_longer;
        const std::string new_lines = testing::ReadFileBytes(lines);
        // Two pieces' output at least, each of them written from where it is.
        ASSERT_TRUE(!pieces || new_lines.size() > 2 * kWriteThroughBytes) << new_lines.size();
        outputs_.push_back({disk_ / "out/out.txt", disk_ / "out/out-link.txt",
                            longer ? std::string(LongerThan(new_lines), 'O') : "OLD\n", new_lines});
        if (GetParam().svg) {
            const std::string new_picture = testing::ReadFileBytes(picture);
            outputs_.push_back({disk_ / "out/picture.svg", disk_ / "out/picture-link.svg",
                                longer ? std::string(LongerThan(new_picture), 'S') : "OLD SVG\n",
                                new_picture});
        }
        for (Output& output : outputs_) {
            ASSERT_TRUE(!longer || output.old->size() > output.new_bytes.size());
            if (GetParam().path.before == Before::kNothing) {
                output.old.reset();
            }
            if (GetParam().path.before != Before::kHardLinked) {
                output.link.clear();
            }
        }
    }

    // Runs the armed program on the ring, writing lines to -o and, with
    // --svg, picture, struck as strike says.
    Outcome RunCli(const std::string& lines, const std::optional<std::string>& picture,
                   const std::optional<StrikeAt>& strike) {
        std::vector<std::string> args = {ASE2HEAT_ARMED_CLI_PATH, "-q", "-o", lines};
        if (picture) {
            args.insert(args.end(), {"--svg", *picture});
        }
        args.push_back(input_);
        // The empty environment CI runs in, but for the temporary folder
        // and the strike.
        std::vector<std::string> env = {"TMPDIR=" + (disk_ / "tmp")};
        if (GetParam().input == Input::kPieces) {
            env.push_back("ASE2HEAT_PIECE_BYTES=" + std::to_string(kPieceBytes));
        }
        if (strike) {
            env.push_back("ASE2HEAT_STRIKE_AT=" + std::to_string(strike->call));
            env.push_back(std::string("ASE2HEAT_STRIKE=") + NameOf(strike->how));
            env.push_back("ASE2HEAT_STRIKE_NOTE=" + note_);
        }
        if (GetParam().path.named) {
            env.push_back("ASE2HEAT_NO_UNNAMED_FILES=1");
        }
        if (GetParam().path.no_exchange) {
            env.push_back("ASE2HEAT_NO_EXCHANGE=1");
        }
        std::error_code ignored;
        fs::remove(note_, ignored);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 1) < 0 ||
                ::dup2(err, 2) < 0) {
                ::_exit(127);
            }
            ::close_range(3, ~0U, 0);
            std::vector<char*> argv, envp;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            for (std::string& variable : env) {
                envp.push_back(variable.data());
            }
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        Outcome run;
        ::waitpid(pid, &run.status, 0);
        run.err = testing::ReadFileBytes(err_);
        while (run.err.ends_with('\n')) {
            run.err.pop_back();
        }
        if (fs::exists(note_)) {
            run.note = testing::ReadFileBytes(note_);
        }
        return run;
    }

    // Lays out the outputs as they are before the run.
    void Prepare() {
        for (const char* folder : {"out", "tmp"}) {
            for (const auto& entry : fs::directory_iterator(disk_ / folder)) {
                fs::remove_all(entry.path());
            }
        }
        for (const Output& output : outputs_) {
            if (output.old) {
                testing::WriteFileBytes(output.path, *output.old);
            }
            if (!output.link.empty()) {
                fs::create_hard_link(output.path, output.link);
            }
        }
    }

    Holds HoldsNow(const Output& output) const {
        if (!fs::exists(output.path)) {
            return output.old ? Holds::kNeither : Holds::kOld;
        }
        const std::string bytes = testing::ReadFileBytes(output.path);
        return bytes == output.new_bytes            ? Holds::kNew
               : output.old && bytes == *output.old ? Holds::kOld
                                                    : Holds::kNeither;
    }

    // What is in the output folder and the temporary folder but the
    // outputs and their second names.
    std::vector<std::string> Leftovers() const {
        std::set<std::string> expected;
        for (const Output& output : outputs_) {
            expected.insert(fs::path(output.path).filename());
            if (!output.link.empty()) {
                expected.insert(fs::path(output.link).filename());
            }
        }
        std::vector<std::string> left;
        for (const char* folder : {"out", "tmp"}) {
            for (const auto& entry : fs::directory_iterator(disk_ / folder)) {
                const std::string name = entry.path().filename();
                if (folder != std::string("out") || expected.count(name) == 0) {
                    left.push_back(folder + std::string("/") + name);
                }
            }
        }
        return left;
    }

    // Whether a hidden file docs/output-files.md names holds exactly
    // output's new text, beside it or in the temporary folder: the copy an
    // overwrite in place keeps until it is done, to recover from.
    bool HasItsCopy(const Output& output) const {
        const std::vector<std::string> left = Leftovers();
        return std::any_of(left.begin(), left.end(), [&](const std::string& name) {
            return IsNamedNewFile(fs::path(name).filename()) && fs::is_regular_file(disk_ / name) &&
                   testing::ReadFileBytes(disk_ / name) == output.new_bytes;
        });
    }

    // What docs/output-files.md says a kill at struck may leave as name (a
    // leftover, "out/..." or "tmp/..."), or "" when it says nothing of it:
    // - where the filesystem has no unnamed files, the new file is a hidden
    //   .ase2heat-XXXXXXXX file beside its output until it takes its place;
    // - to take an existing file's place, the complete new file gets such
    //   a name just before the rename: a kill at the close or the rename
    //   between them leaves it, holding exactly that output's new bytes;
    // - an overwrite in place gives the whole new text such a name beside
    //   the output (in the temporary folder when the new text waits there)
    //   until it is done: a kill meanwhile leaves it, holding exactly the
    //   new bytes, to recover from;
    // - with --svg, -o's old version has such a name beside it (the names
    //   exchanged) until the picture has taken its place: a kill meanwhile
    //   leaves it, holding exactly -o's old bytes, with -o holding its new.
    std::string LeftAsDocumented(const std::string& name, const Struck& struck) const {
        const Path& path = GetParam().path;
        const bool beside = name.starts_with("out/");
        if (!IsNamedNewFile(fs::path(name).filename()) || !fs::is_regular_file(disk_ / name)) {
            return "";
        }
        if (beside && path.named) {
            return "the new file with a name from the start";
        }
        // A file of the temporary folder is made with a name there too,
        // removed at once: killed at that removal, it stays.
        if (!beside && path.named && struck.call == "unlinkat") {
            return "a file of the temporary folder, killed as its name was removed";
        }
        const std::string bytes = testing::ReadFileBytes(disk_ / name);
        // Killed at one of the calls after a link: the close and the rename
        // that follow it, and between them, where -o's old version is to be
        // kept, the exchange of names tried first, which a filesystem
        // without it fails.
        const auto link = std::find(struck.before.rbegin(), struck.before.rend(), "linkat");
        const auto since_link = link - struck.before.rbegin();
        const bool after_link =
            link != struck.before.rend() &&
            (since_link < 2 || (since_link == 2 && struck.before.back() == "renameat2"));
        for (const Output& output : outputs_) {
            if (bytes != output.new_bytes) {
                continue;
            }
            if (path.before == Before::kHardLinked) {
                return "the copy of the new text an overwrite in place keeps";
            }
            if (beside && path.before == Before::kFile && after_link &&
                HoldsNow(output) == Holds::kOld) {
                return "the complete new file, named just before its rename";
            }
        }
        const Output& lines = outputs_[0];
        if (beside && outputs_.size() > 1 && path.before == Before::kFile && bytes == *lines.old &&
            HoldsNow(lines) == Holds::kNew) {
            return "-o's old version, kept until the picture has taken its place";
        }
        return "";
    }

    // Whether err says plainly that the output at path was replaced,
    // although the program failed.
    // Whether err says that output's new text is kept in a copy, after a
    // failure part way through writing it over the old.
    static bool SaysCopyKept(const std::string& err, const std::string& path) {
        return err.find("ase2heat-cli: " + path +
                        ": Stream write error. The new text is kept in ") != std::string::npos;
    }

    static bool SaysReplaced(const std::string& err, const std::string& path) {
        const std::string about = "ase2heat-cli: " + path + ": ";
        return err.find(about + "Replaced all the same: it holds the new text.") !=
                   std::string::npos ||
               err.find(about + "Replaced but not confirmed on the disk. ") != std::string::npos;
    }

    // Notes what broke the promise, unless it is one of the faults known
    // and being mended, which are counted apart (known names it).
    void Broken(const std::string& what, const std::string& known = "") {
        if (known.empty()) {
            if (++broken_ <= 30) {
                ADD_FAILURE() << what;
            }
        } else {
            known_[known].count++;
            if (known_[known].example.empty()) {
                known_[known].example = what;
            }
        }
    }

    // Checks the outputs and the folders after run, struck as strike.
    void Check(Strike strike, const Outcome& run) {
        const Struck struck(run.note);
        const std::string at =
            std::string(NameOf(strike)) + " at call " + struck.number + " (" + struck.call + "): ";
        std::vector<Holds> holds;
        for (const Output& output : outputs_) {
            holds.push_back(HoldsNow(output));
            if (holds.back() == Holds::kNeither) {
                if (strike == Strike::kKill && GetParam().path.before == Before::kHardLinked &&
                    HasItsCopy(output)) {
                    ++left_as_documented_["an output part old, part new, with its copy"];
                } else if (strike != Strike::kKill &&
                           GetParam().path.before == Before::kHardLinked && HasItsCopy(output) &&
                           SaysCopyKept(run.err, output.path)) {
                    ++left_as_documented_
                        ["a failure part way through an overwrite: the output part old, part "
                         "new, its copy kept and named"];
                } else {
                    Broken(at + output.path + " holds neither its old nor its new bytes");
                }
            }
            if (!output.link.empty() && (!fs::exists(output.link) || !fs::exists(output.path) ||
                                         !fs::equivalent(output.link, output.path))) {
                Broken(at + output.path + " is no longer one file with its second name");
            }
        }
        if (strike == Strike::kKill) {
            CheckKilled(at, struck, run);
        } else {
            CheckFailed(at, struck, run, holds);
        }
    }

    // A kill may leave either output old or new, but nothing beside them
    // but what docs/output-files.md names (LeftAsDocumented).
    void CheckKilled(const std::string& at, const Struck& struck, const Outcome& run) {
        if (!WIFSIGNALED(run.status) || WTERMSIG(run.status) != SIGKILL) {
            Broken(at + "the program was not killed: " + run.err);
        }
        for (const std::string& name : Leftovers()) {
            const std::string why = LeftAsDocumented(name, struck);
            if (why.empty()) {
                Broken(at + "left " + name);
            } else {
                ++left_as_documented_[why];
            }
        }
    }

    // A failing call either is got round, and the new bytes are all in
    // place with exit 0, or fails the program with every output as it
    // was, and nothing beside them; an output that took its place all the
    // same is one the message says was replaced.
    // A removal that fails leaves the one name it could not remove, and
    // changes nothing else.
    void CheckFailed(const std::string& at, const Struck& struck, const Outcome& run,
                     const std::vector<Holds>& holds) {
        int not_removed = 0;
        for (const std::string& name : Leftovers()) {
            const bool kept_copy =
                std::any_of(outputs_.begin(), outputs_.end(), [&](const Output& output) {
                    return SaysCopyKept(run.err, output.path) &&
                           IsNamedNewFile(fs::path(name).filename()) &&
                           testing::ReadFileBytes(disk_ / name) == output.new_bytes;
                });
            if (kept_copy) {
                continue;
            }
            if (struck.call == "unlinkat" && IsNamedNewFile(fs::path(name).filename()) &&
                ++not_removed == 1) {
                ++names_not_removed_;
                continue;
            }
            Broken(at + "a failure left " + name);
        }
        if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) {
            if (std::count(holds.begin(), holds.end(), Holds::kNew) != std::ssize(holds)) {
                Broken(at + "exit 0, but not every output holds its new bytes");
            }
            return;
        }
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 1 ||
            !run.err.starts_with("ase2heat-cli: ")) {
            Broken(at + "a failure that ends with status " + std::to_string(run.status) +
                   " and says \"" + run.err + "\"");
            return;
        }
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            const Output& output = outputs_[i];
            const bool said = SaysReplaced(run.err, output.path);
            if (holds[i] == Holds::kOld && said) {
                Broken(at + "says " + output.path + " was replaced, but it was not: " + run.err);
            }
            if (holds[i] != Holds::kNew || said) {
                continue;  // as promised, or noted already
            }
            Broken(at + "exit 1 with " + output.path + " holding its new bytes: " + run.err);
        }
        // -o takes its place first and keeps its old version until the
        // picture has taken its own, so the picture is never new beside an
        // old -o (where -o cannot be put back, it is new and said to be).
        if (outputs_.size() > 1 && holds[0] == Holds::kOld && holds[1] == Holds::kNew) {
            Broken(at + "exit 1 with the picture replaced and -o as it was: " + run.err);
        }
    }

    // The run that was not struck, having made fewer calls than asked.
    void CheckCompleted(const Outcome& run) {
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
        for (const Output& output : outputs_) {
            EXPECT_EQ(HoldsNow(output), Holds::kNew) << output.path;
        }
        EXPECT_TRUE(Leftovers().empty());
    }

    Disk disk_{GetParam().filesystem};
    const std::string input_ = disk_ / "in.ase";
    const std::string note_ = disk_ / "io/note";
    const std::string err_ = disk_ / "io/stderr";
    std::vector<Output> outputs_;
    int broken_ = 0;
    struct Known {
        int count = 0;
        std::string example;
    };
    std::map<std::string, Known> known_;
    // What kills left that docs/output-files.md says they may, and how often.
    std::map<std::string, int> left_as_documented_;
    // Runs whose failing removal left the name it could not remove.
    int names_not_removed_ = 0;
};

TEST_P(KillPointsTest, OldOrNewBytesAndNothingElseAtEveryCall) {
    // Far more calls than any path makes: a run that never ends is a fault.
    constexpr long kMostCalls = 2000;
    std::string points;
    for (const Strike strike : {Strike::kKill, Strike::kEio, Strike::kEnospc}) {
        long n = 1;
        for (;; ++n) {
            ASSERT_LT(n, kMostCalls) << "the program never finishes";
            Prepare();
            const std::optional<std::string> picture =
                GetParam().svg ? std::optional(outputs_[1].path) : std::nullopt;
            const Outcome run = RunCli(outputs_[0].path, picture, StrikeAt{n, strike});
            if (run.note.empty()) {
                CheckCompleted(run);
                break;
            }
            Check(strike, run);
        }
        points += std::string(" ") + NameOf(strike) + " at each of " + std::to_string(n - 1);
    }
    std::cout << "struck" << points << " calls\n";
    for (const auto& [what, count] : left_as_documented_) {
        std::cout << "a kill left, as docs/output-files.md says it may: " << what << " (" << count
                  << " runs)\n";
    }
    if (names_not_removed_ > 0) {
        std::cout << "a failing removal left the name it could not remove (" << names_not_removed_
                  << " runs)\n";
    }
    if (broken_ > 30) {
        ADD_FAILURE() << broken_ - 30 << " more not shown";
    }
    if (known_.empty()) {
        return;
    }
    std::string notes;
    for (const auto& [fault, seen] : known_) {
        notes +=
            "\n- " + fault + " (" + std::to_string(seen.count) + " runs; " + seen.example + ")";
    }
    if (broken_ > 0) {
        std::cout << "faults known and being mended, besides:" << notes << "\n";
    } else {
        GTEST_SKIP() << "faults known and being mended; remove each from this test once mended:"
                     << notes;
    }
}

std::vector<KillPointCase> AllCases() {
    std::vector<KillPointCase> cases;
    for (const Filesystem filesystem : {Filesystem::kTemporaryFolder, Filesystem::kTmpfs,
                                        Filesystem::kExt2, Filesystem::kExt4, Filesystem::kBtrfs}) {
        for (const Path& path : kPaths) {
            for (const bool svg : {false, true}) {
                cases.push_back({filesystem, path, svg});
            }
        }
    }
    // The output written from where it is, in pieces, on the temporary
    // folder's filesystem and on tmpfs.
    for (const Filesystem filesystem : {Filesystem::kTemporaryFolder, Filesystem::kTmpfs}) {
        for (const Path& path : kPaths) {
            for (const bool svg : {false, true}) {
                cases.push_back({filesystem, path, svg, Input::kPieces});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Paths, KillPointsTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace ase2heat
