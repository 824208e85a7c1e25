// Following files through the system: the looks LookAtFile gives, and the
// change events FileWatch wakes on (inotify on Linux, ReadDirectoryChangesW
// on Windows and under wine). The polling interval is long here, so that a
// Wait that returns true early was woken by the system, not the clock.
#include "file_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "file_error.hpp"
#include "native_file.hpp"
#include "test_files.hpp"

#ifdef _WIN32
#include <windows.h>

#include "wide_text.hpp"
#else
#include <sys/stat.h>
#endif

namespace ase2heat {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr milliseconds kLong(20000);

TEST(LookAtFileTest, TellsEachChangeAnExportMakes) {
    TempDir dir;
    const std::string name = dir / "track.ase";
    EXPECT_EQ(LookAtFile(name).state, FileLook::State::kMissing);
    EXPECT_EQ(LookAtFile(dir / "no folder/track.ase").state, FileLook::State::kMissing);
    WriteFileBytes(name, "abc");
    const FileLook first = LookAtFile(name);
    EXPECT_EQ(first.state, FileLook::State::kPresent);
    EXPECT_EQ(first.size, 3u);
    EXPECT_EQ(LookAtFile(name), first);
    EXPECT_LT(std::chrono::abs(TimeSinceModified(first)), milliseconds(60000));

    WriteFileBytes(name, "abcd");  // written again in place
    const FileLook grown = LookAtFile(name);
    EXPECT_EQ(grown.size, 4u);
    EXPECT_EQ(grown.identity, first.identity);

    // Another file renamed over the name: same size and time, another file.
    WriteFileBytes(dir / "new.ase", "abcd");
    std::filesystem::last_write_time(dir / "new.ase", std::filesystem::last_write_time(name));
    std::filesystem::rename(dir / "new.ase", name);
    const FileLook renamed = LookAtFile(name);
    EXPECT_EQ(renamed.size, 4u);
    EXPECT_NE(renamed, grown);
}

TEST(FileWatchTest, WakesOnEachWayAnInputIsWrittenAgain) {
    TempDir dir;
    const std::string name = dir / "track.ase";
    WriteFileBytes(name, "old");
    FileWatch watch({name}, kLong);
    EXPECT_TRUE(watch.AllFoldersWatched());
    EXPECT_FALSE(watch.Wait(milliseconds(50)));  // nothing changed yet

    const auto woken_by = [&](const char* what, auto&& change) {
        change();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(watch.Wait(kLong)) << what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000)) << what;
        // Whatever else the change made the system say.
        while (watch.Wait(milliseconds(50))) {
        }
    };
    woken_by("written in place", [&] { WriteFileBytes(name, "new"); });
    woken_by("renamed over", [&] {
        WriteFileBytes(dir / "next.ase", "next");
        std::filesystem::rename(dir / "next.ase", name);
    });
    woken_by("removed", [&] { std::filesystem::remove(name); });
    woken_by("made again", [&] { WriteFileBytes(name, "again"); });
}

// A window cannot wait: it asks on a timer, with no time to wait.
TEST(FileWatchTest, WaitingNoTimeTakesTheEventsThatCame) {
    TempDir dir;
    const std::string name = dir / "track.ase";
    FileWatch watch({name}, kLong);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(watch.Wait(milliseconds(0)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    WriteFileBytes(name, "abc");
    bool woken = false;
    for (int i = 0; i < 500 && !woken; ++i) {
        woken = watch.Wait(milliseconds(0));
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(woken);
}

TEST(FileWatchTest, AFolderMadeLaterIsWatchedOnceItIsThere) {
    TempDir dir;
    const std::string name = dir / "later/track.ase";
    FileWatch watch({name}, milliseconds(30));
    EXPECT_FALSE(watch.AllFoldersWatched());
    EXPECT_FALSE(watch.Wait(kLong));  // polled: the interval bounds the wait
    std::filesystem::create_directory(dir / "later");
    EXPECT_TRUE(watch.AllFoldersWatched());
    WriteFileBytes(name, "abc");
    bool woken = false;
    for (int i = 0; i < 100 && !woken; ++i) {
        woken = watch.Wait(milliseconds(50));
    }
    EXPECT_TRUE(woken);
}

#ifdef _WIN32
// 3ds Max holding its export open, unshared, while it writes: opening it
// for a conversion fails as its writer holding it, which the watch waits
// out instead of reporting; the look after that says busy until the writer
// lets go. A first look opens nothing, and so cannot see it.
TEST(LookAtFileTest, AFileItsWriterHoldsUnsharedIsBusy) {
    TempDir dir;
    const std::string name = dir / "track.ase";
    WriteFileBytes(name, "abc");
    const HANDLE writer = ::CreateFileW(native::Widen(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const FileLook first = LookAtFile(name);
    EXPECT_EQ(first.state, FileLook::State::kPresent);
    EXPECT_EQ(first.size, 3u);
    EXPECT_EQ(LookAtFileAgain(name, first), first);
    try {
        native::CloseQuietly(native::OpenForReading(name, native::FifoOpening::kReadAsEmpty));
        ADD_FAILURE() << "opened a file its writer holds unshared";
    } catch (const FileError& error) {
        EXPECT_TRUE(IsHeldByWriter(error.code())) << error.code();
    }
    const FileLook busy{.state = FileLook::State::kBusy};
    EXPECT_EQ(LookAtFileAgain(name, busy).state, FileLook::State::kBusy);
    EXPECT_EQ(LookAtFileAgain(name, busy).state, FileLook::State::kBusy);
    ::CloseHandle(writer);
    EXPECT_EQ(LookAtFileAgain(name, busy), first);
}

// A look holds nothing open: each of many new exports renamed over the
// file while it is looked at over and over goes through.
TEST(LookAtFileTest, ALookNeverRefusesARename) {
    TempDir dir;
    const std::string name = dir / "track.ase";
    const std::string next = dir / "next.ase";
    WriteFileBytes(name, "old");
    std::atomic<bool> done{false};
    std::thread looker([&] {
        while (!done.load()) {
            LookAtFile(name);
        }
    });
    int refused = 0;
    for (int i = 0; i < 500; ++i) {
        WriteFileBytes(next, std::string(static_cast<std::size_t>(i % 5 + 1), 'x'));
        if (!::MoveFileExW(native::Widen(next).c_str(), native::Widen(name).c_str(),
                           MOVEFILE_REPLACE_EXISTING)) {
            ++refused;
        }
    }
    done.store(true);
    looker.join();
    EXPECT_EQ(refused, 0) << "of 500";
}

// An unchanged file looks the same at every look, whatever else goes on in
// its folder: other files renamed in and out (an exporter's temporary
// file), the folder listed, or held open by another program. A look that
// differed would be a change that never happened: a conversion again, and
// in the window an edited box told that its file changed.
TEST(LookAtFileTest, AnUnchangedFileLooksTheSameWhateverTheFolderDoes) {
    TempDir dir;
    const std::string name = dir / "track.ase";
    WriteFileBytes(name, "abc");
    const FileLook first = LookAtFile(name);
    ASSERT_EQ(first.state, FileLook::State::kPresent);
    ASSERT_NE(first.identity, 0u);
    const std::wstring folder = native::Widen(dir.path().string());
    const std::wstring other = native::Widen(dir / "other.ase");
    const std::wstring renamed = native::Widen(dir / "other.tmp");
    WriteFileBytes(dir / "other.ase", "x");
    struct Case {
        const char* what;
        std::function<void()> meanwhile;  // done over and over beside the looks
        int looks;
    };
    const Case cases[] = {
        {"nothing else", [] { ::Sleep(1); }, 5000},
        {"another file renamed in and out",
         [&] {
             ::MoveFileExW(other.c_str(), renamed.c_str(), MOVEFILE_REPLACE_EXISTING);
             ::MoveFileExW(renamed.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING);
         },
         5000},
        {"the folder listed",
         [&] {
             WIN32_FIND_DATAW found;
             const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
             if (find != INVALID_HANDLE_VALUE) {
                 while (::FindNextFileW(find, &found)) {
                 }
                 ::FindClose(find);
             }
         },
         5000},
        // Sharing nothing: a backup program or a scanner may.
        {"the folder held open unshared",
         [&] {
             const HANDLE held = ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, 0, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
             ::Sleep(1);
             if (held != INVALID_HANDLE_VALUE) {
                 ::CloseHandle(held);
             }
         },
         2000},
    };
    for (const Case& each : cases) {
        std::atomic<bool> done{false};
        std::thread beside([&] {
            while (!done.load()) {
                each.meanwhile();
            }
        });
        int differed = 0;
        FileLook differing{};
        for (int i = 0; i < each.looks; ++i) {
            const FileLook look = LookAtFile(name);
            if (look != first) {
                ++differed;
                differing = look;
            }
            // What the followers take when the last look was this one.
            if (LookAtFileAgain(name, look) != first) {
                ++differed;
            }
        }
        done.store(true);
        beside.join();
        EXPECT_EQ(differed, 0) << each.what << ": of " << 2 * each.looks << " looks; one was size "
                               << differing.size << ", identity " << differing.identity
                               << " against " << first.identity;
    }
}
// Converted while another program held its folder unshared (no look could
// read the file's index), the file is not converted again once the folder
// is free; a file renamed over it then, with the same size and time, is.
TEST(LookAtFileTest, AFileHandledWhileItsFolderWasHeldIsFollowedAfter) {
    TempDir dir;
    const std::string name = dir / "track.ase";
    WriteFileBytes(name, "abc");
    const auto written = std::filesystem::last_write_time(name);
    const HANDLE held =
        ::CreateFileW(native::Widen(dir.path().string()).c_str(), FILE_LIST_DIRECTORY, 0, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    FileSettling settling(milliseconds(0));
    const auto now = FileSettling::Clock::now();
    settling.Look(LookAtFile(name), now);
    ASSERT_TRUE(settling.ReadNow(now));
    const FileLook before = LookAtFile(name);
    ASSERT_TRUE(settling.Read(before, LookAtFile(name), now));
    EXPECT_EQ(before.identity, 0u) << "the folder was held, yet its entry was read";
    ::CloseHandle(held);

    settling.Look(LookAtFileAgain(name, settling.Current()), now);
    EXPECT_FALSE(settling.Changed()) << "the same file, its index read now";
    WriteFileBytes(dir / "next.ase", "abc");
    std::filesystem::last_write_time(dir / "next.ase", written);
    std::filesystem::rename(dir / "next.ase", name);
    settling.Look(LookAtFileAgain(name, settling.Current()), now);
    EXPECT_TRUE(settling.Changed()) << "renamed over with the same size and time";
}
#else
TEST(LookAtFileTest, NothingIsHeldByItsWriterOnPosix) {
    for (const int code : {EACCES, EBUSY, ETXTBSY, EAGAIN}) {
        EXPECT_FALSE(IsHeldByWriter(code)) << code;
    }
}

// What no export is saved as: a FIFO (reading it waits for a writer) and a
// device (/dev/zero never ends). A folder is left to the read to refuse.
TEST(LookAtFileTest, AFifoOrADeviceIsNotAFile) {
    TempDir dir;
    const std::string fifo = dir / "track.ase";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LookAtFile(fifo).state, FileLook::State::kNotAFile);
    EXPECT_EQ(LookAtFile("/dev/zero").state, FileLook::State::kNotAFile);
    EXPECT_EQ(LookAtFile(dir.path().string()).state, FileLook::State::kPresent);
}
#endif

}  // namespace
}  // namespace ase2heat
