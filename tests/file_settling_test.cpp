// The settling rules, driven by a clock of the test's own: no test here
// waits on the wall clock.
#include "file_settling.hpp"

#include <gtest/gtest.h>

namespace ase2heat {
namespace {

using std::chrono::milliseconds;
using State = FileLook::State;

constexpr milliseconds kSettle(1000);

FileLook Present(std::uint64_t size, std::int64_t modified = 1, std::uint64_t identity = 7) {
    return {State::kPresent, size, modified, 1, identity};
}

class FileSettlingTest : public ::testing::Test {
  protected:
    FileSettling::TimePoint At(int ms) const { return start_ + milliseconds(ms); }

    FileSettling settling_{kSettle};
    FileSettling::TimePoint start_ = FileSettling::Clock::now();
};

TEST_F(FileSettlingTest, ReadOnlyOnceStillForTheSettlingTime) {
    settling_.Look(Present(10), At(0));
    EXPECT_TRUE(settling_.Changed());
    EXPECT_FALSE(settling_.ReadNow(At(999)));
    EXPECT_EQ(settling_.NextDecision(At(0)), At(1000));
    settling_.Look(Present(10), At(999));  // the same look does not start the wait again
    EXPECT_TRUE(settling_.ReadNow(At(1000)));
    EXPECT_EQ(settling_.NextDecision(At(1500)), At(1500));
}

// A writer that writes in place over seconds: every look that differs
// (size, time or identity) starts the wait again, so a burst of exports
// is read once, after the last.
TEST_F(FileSettlingTest, EachChangeStartsTheWaitAgain) {
    const FileLook looks[] = {Present(10), Present(20), Present(20, 2), Present(20, 2, 8)};
    int t = 0;
    for (const FileLook& look : looks) {
        settling_.Look(look, At(t));
        EXPECT_FALSE(settling_.ReadNow(At(t + 999))) << "look at " << t;
        t += 900;
    }
    EXPECT_TRUE(settling_.ReadNow(At(t - 900 + 1000)));
}

TEST_F(FileSettlingTest, MissingBusyOrNotAFileNeverSettles) {
    for (State state : {State::kMissing, State::kBusy, State::kNotAFile}) {
        FileSettling settling(kSettle);
        settling.Look({state, 0, 0, 0, 0}, At(0));
        EXPECT_FALSE(settling.Settled(At(100000)));
        EXPECT_FALSE(settling.ReadNow(At(100000)));
        EXPECT_EQ(settling.NextDecision(At(0)), std::nullopt);
    }
}

// A file its writer holds is an export being written: changed for as long
// as it is held, as one that never holds still is, though never read; once
// let go it settles as any new look does.
TEST_F(FileSettlingTest, AFileHeldByItsWriterIsChangingUntilLetGo) {
    settling_.Look(Present(10), At(0));
    ASSERT_TRUE(settling_.ReadNow(At(1000)));
    settling_.Look({State::kBusy, 0, 0, 0, 0}, At(1000));  // the read refused
    for (const int t : {1000, 5000, 60000}) {
        EXPECT_TRUE(settling_.Changed()) << t;
        EXPECT_FALSE(settling_.ReadNow(At(t))) << t;
        EXPECT_EQ(settling_.NextDecision(At(t)), std::nullopt) << t;
    }
    settling_.Look(Present(10), At(60000));
    EXPECT_FALSE(settling_.ReadNow(At(60999)));
    EXPECT_TRUE(settling_.ReadNow(At(61000)));
}

TEST_F(FileSettlingTest, StillForCountsUpToTheSettlingTime) {
    settling_.Look(Present(10), At(0), milliseconds(400));
    EXPECT_FALSE(settling_.ReadNow(At(599)));
    EXPECT_TRUE(settling_.ReadNow(At(600)));
    FileSettling old(kSettle);
    old.Look(Present(10), At(0), milliseconds(3600000));
    EXPECT_TRUE(old.ReadNow(At(0)));
    FileSettling future(kSettle);  // a modification time ahead of the clock
    future.Look(Present(10), At(0), milliseconds(-5000));
    EXPECT_FALSE(future.ReadNow(At(999)));
    EXPECT_TRUE(future.ReadNow(At(1000)));
}

TEST_F(FileSettlingTest, AReadKeptIsNotReadAgainUntilTheFileChanges) {
    settling_.Look(Present(10), At(0));
    ASSERT_TRUE(settling_.ReadNow(At(1000)));
    EXPECT_TRUE(settling_.Read(Present(10), Present(10), At(1010)));
    EXPECT_FALSE(settling_.Changed());
    EXPECT_FALSE(settling_.ReadNow(At(5000)));
    EXPECT_EQ(settling_.NextDecision(At(5000)), std::nullopt);
    settling_.Look(Present(10), At(5000));
    EXPECT_FALSE(settling_.ReadNow(At(9000)));
    // Removed, then made again just as it was: another identity, read again.
    settling_.Look({}, At(9000));
    EXPECT_FALSE(settling_.Changed());
    settling_.Look(Present(10, 1, 9), At(9100));
    EXPECT_TRUE(settling_.ReadNow(At(10100)));
}

// A look that could not read the file's identity (0: Windows refused the
// folder to it) is no change: not while the file settles, not for a read,
// not after it is handled. The identity a later look reads is kept, so a
// file renamed over it with the same size and time is still seen.
TEST_F(FileSettlingTest, AnIdentityNotReadIsNoChange) {
    const FileLook unknown = Present(10, 1, 0);
    EXPECT_EQ(unknown, Present(10));
    EXPECT_NE(Present(10), Present(10, 1, 8));
    EXPECT_NE(unknown, Present(20, 1, 0));

    settling_.Look(unknown, At(0));
    settling_.Look(Present(10), At(500));  // learned, and the wait goes on
    settling_.Look(unknown, At(600));
    ASSERT_TRUE(settling_.ReadNow(At(1000)));
    EXPECT_TRUE(settling_.Read(Present(10), unknown, At(1010)));
    for (const FileLook& look : {unknown, Present(10), unknown}) {
        settling_.Look(look, At(2000));
        EXPECT_FALSE(settling_.Changed());
    }
    settling_.Look(Present(10, 1, 8), At(3000));  // renamed over: same size and time
    EXPECT_TRUE(settling_.Changed());
    EXPECT_TRUE(settling_.ReadNow(At(4000)));

    // Handled while no look knew it: the first identity read is the file's.
    FileSettling blind(kSettle);
    blind.Look(unknown, At(0));
    ASSERT_TRUE(blind.Read(unknown, unknown, At(1000)));
    blind.Look(Present(10), At(2000));
    EXPECT_FALSE(blind.Changed());
    blind.Look(unknown, At(2100));
    EXPECT_FALSE(blind.Changed());
    blind.Look(Present(10, 1, 8), At(3000));
    EXPECT_TRUE(blind.Changed());
}

// Kept only when the file opened is the one that settled and it held still
// until the read ended; otherwise thrown away, and read again once settled.
TEST_F(FileSettlingTest, AReadOfAFileThatMovedIsThrownAway) {
    struct Case {
        const char* what;
        FileLook before;
        FileLook after;
    };
    const Case cases[] = {
        {"grew while read", Present(10), Present(20)},
        {"written again in the same size", Present(10), Present(10, 2)},
        {"renamed over while read", Present(10), Present(10, 1, 8)},
        {"removed while read", Present(10), FileLook{}},
        {"changed before it was opened", Present(30), Present(30)},
        {"missing when opened", FileLook{}, FileLook{}},
    };
    for (const Case& c : cases) {
        FileSettling settling(kSettle);
        settling.Look(Present(10), At(0));
        ASSERT_TRUE(settling.ReadNow(At(1000)));
        EXPECT_FALSE(settling.Read(c.before, c.after, At(1100))) << c.what;
        if (c.after.state == State::kPresent) {
            EXPECT_TRUE(settling.Changed()) << c.what;
            EXPECT_FALSE(settling.ReadNow(At(2099))) << c.what;
            EXPECT_TRUE(settling.ReadNow(At(2100))) << c.what;
        } else {
            EXPECT_FALSE(settling.ReadNow(At(100000))) << c.what;
        }
    }
}

}  // namespace
}  // namespace ase2heat
