// Errors from real files and system calls on Windows, whose error numbers
// are the ones the message table was written for.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "convert_ase_file.hpp"
#include "file_error.hpp"
#include "file_source.hpp"
#include "native_file.hpp"
#include "output_file.hpp"
#include "test_support.hpp"

namespace ase2heat {
namespace {

using testing::ThrowsFileError;

TEST(FileErrorTest, WordsEachErrorNumber) {
    const struct {
        int code;
        std::string text;
    } cases[] = {{ERROR_FILE_NOT_FOUND, "File not found"},
                 {ERROR_PATH_NOT_FOUND, "Invalid filename"},
                 {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
                 {ERROR_ACCESS_DENIED, "File access denied"},
                 {100, "Read beyond end of file"},
                 {101, "Disk full"},
                 {106, "Invalid numeric input"},
                 {ERROR_DISK_FULL, "I/O error 112"},
                 {ERROR_SHARING_VIOLATION, "I/O error 32"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileError(c.code).what(), c.text);
        EXPECT_EQ(FileError(c.code).code(), c.code);
    }
}

TEST(FileSourceTest, OpenFailuresCarryTheSystemError) {
    testing::TempDir dir;
    EXPECT_TRUE(ThrowsFileError([&] { FileSource(dir / "missing.ase"); }, ERROR_FILE_NOT_FOUND,
                                "File not found"));
    EXPECT_TRUE(ThrowsFileError([&] { FileSource(dir / "missing\\track.ase"); },
                                ERROR_PATH_NOT_FOUND, "Invalid filename"));
    EXPECT_TRUE(ThrowsFileError([&] { FileSource(dir.path().string()); }, ERROR_ACCESS_DENIED,
                                "File access denied"));
}

// An open file cannot be deleted on Windows, so deleting it afterwards
// shows that the conversion closed it.
TEST(ConvertAseFileTest, ClosesTheFileWhateverHappens) {
    testing::TempDir dir;
    const std::string path = dir / "track.ase";
    testing::WriteFileBytes(path, testing::ReadFileBytes(testing::ExamplePath("track.ase")));
    EXPECT_EQ(ConvertAseFile(path, [](std::string_view) {}), 6u);
    EXPECT_TRUE(std::filesystem::remove(path));

    testing::WriteFileBytes(path, "*SHAPE_VERTEX_KNOT 0 1 2\r\n");
    EXPECT_THROW(ConvertAseFile(path, [](std::string_view) { throw std::runtime_error("sink"); }),
                 std::runtime_error);
    EXPECT_TRUE(std::filesystem::remove(path));
}

TEST(OutputFileTest, CreateFailureNamesTheFileAndReason) {
    testing::TempDir dir;
    const std::string path = dir / "missing\\track.txt";
    const std::string start = "Cannot create file \"" + path + "\". ";
    try {
        OutputFile::Open(path);
        ADD_FAILURE() << "no error";
    } catch (const CannotCreateFileError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.code(), ERROR_PATH_NOT_FOUND);
        ASSERT_GT(message.size(), start.size()) << message;
        EXPECT_EQ(message.substr(0, start.size()), start);
        EXPECT_NE(message.back(), '.');
        EXPECT_NE(message.back(), '\n');
    }
}

// Any name Windows allows reaches the file calls whole: names are UTF-8.
TEST(ConvertAseFileTest, UnicodeNames) {
    testing::TempDir dir;
    const auto utf8 = [](const std::filesystem::path& path) {
        const std::u8string name = path.u8string();
        return std::string(name.begin(), name.end());
    };
    const std::filesystem::path input = dir.path() / u8"трек €.ase";
    std::ofstream(input, std::ios::binary) << "*SHAPE_VERTEX_KNOT 0 1 2\r\n";
    EXPECT_EQ(ConvertAseFile(utf8(input), [](std::string_view) {}), 1u);

    const std::filesystem::path output = dir.path() / u8"вывод.txt";
    OutputFile out = OutputFile::Open(utf8(output));
    out.Write("vert(1,2,0)\r\n");
    out.Commit();
    EXPECT_EQ(std::filesystem::file_size(output), 13u);
}

// NTFS compares names blind to case: names that differ only in case are
// one file, new or not, as are letters beyond ASCII in either case; other
// names are two.
TEST(OutputFileTest, NamesThatDifferOnlyInCaseAreOneFile) {
    testing::TempDir dir;
    const std::string folder = dir.path().string();
    const std::string sub = folder + "\\Sub";
    std::filesystem::create_directory(sub);
    for (const bool exists : {false, true}) {
        if (exists) {
            std::ofstream(folder + "\\Track.txt") << "old";
            std::ofstream(std::filesystem::path(dir.path() / u8"Sub" / u8"é.txt")) << "old";
        }
        EXPECT_TRUE(native::NameOneFile(folder + "\\Track.txt", folder + "\\TRACK.TXT")) << exists;
        EXPECT_TRUE(native::NameOneFile(sub + "\\é.txt", folder + "\\SUB\\É.TXT")) << exists;
        EXPECT_FALSE(native::NameOneFile(folder + "\\Track.txt", folder + "\\TRACK.SVG")) << exists;
    }
}

// As cmd's ">" refuses it: a file marked read-only is not replaced, though
// its folder would take a new file.
TEST(OutputFileTest, ReadOnlyFileIsRefused) {
    testing::TempDir dir;
    const std::string path = dir / "locked.txt";
    testing::WriteFileBytes(path, "old");
    const std::wstring wide = std::filesystem::path(path).wstring();
    ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        OutputFile::Open(path);
        ADD_FAILURE() << "no error";
    } catch (const CannotCreateFileError& error) {
        EXPECT_EQ(error.code(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(std::string(error.what()).rfind("Cannot create file \"" + path + "\". ", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(testing::ReadFileBytes(path), "old");
    EXPECT_NE(::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(testing::EntryCount(dir.path()), 1);
    ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Ctrl+C, Ctrl+Break and closing the console reach the handler the program
// installs; it deletes the new file beside the target, still open, and
// leaves the event to the system, which ends the program (and closes the
// file, which then goes). Run in a child process that ends as the system's
// handler ends it; the child runs the test again from its start, so the
// folder has a fixed name both find.
TEST(OutputFileTest, ConsoleEventsRemoveTheTemporaryFile) {
    constexpr unsigned kEndedByConsoleEvent = 0xC000013A;  // STATUS_CONTROL_C_EXIT
    for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT}) {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          ("ase2heat-console-event-" + std::to_string(event));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        const std::string path = (dir / "out.txt").string();
        testing::WriteFileBytes(path, "old");
        EXPECT_EXIT(
            {
                OutputFile out = OutputFile::Open(path);
                out.Write("new");
                out.Flush();
                if (testing::EntryCount(dir) == 2 &&
                    !native::RemovePendingFilesOnConsoleEvent(event)) {
                    ::ExitProcess(kEndedByConsoleEvent);
                }
                ::ExitProcess(1);
            },
            [](int status) { return static_cast<unsigned>(status) == kEndedByConsoleEvent; }, "")
            << "event " << event;
        EXPECT_EQ(testing::EntryCount(dir), 1) << "event " << event;
        EXPECT_EQ(testing::ReadFileBytes(path), "old");
        std::filesystem::remove_all(dir);
    }
}

// A device is written directly, as cmd's ">" writes it: no new file is
// made beside it to take its place (for "NUL", in the current folder),
// neither while it is written nor on Commit.
TEST(OutputFileTest, DevicesAreWrittenInPlace) {
    testing::TempDir dir;
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    native::OutputTarget target = native::OpenOutput("NUL");
    EXPECT_EQ(target.kind, native::OutputTarget::Kind::kDirect);
    EXPECT_TRUE(target.replace.temporary.empty());
    native::DiscardOutput(target);

    OutputFile null = OutputFile::Open("NUL");
    null.Write("vert(1,2,0)\r\n");
    null.Flush();
    EXPECT_EQ(testing::EntryCount(dir.path()), 0);
    null.Commit();
    EXPECT_EQ(testing::EntryCount(dir.path()), 0);
    std::filesystem::current_path(was);
}

}  // namespace
}  // namespace ase2heat
