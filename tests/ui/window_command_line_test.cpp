// The window program's command line through a real QApplication (offscreen):
// which arguments Qt takes as its own options, and which reach the window
// as typed. Each case makes its own QApplication, as main does, in a folder
// of the test's own.
#include "window_command_line.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace {

using Words = std::vector<std::string>;

struct Case {
    Words arguments;
    Words files;   // made in the folder first
    Words window;  // what the window is to get
    Words qt;      // the arguments Qt is to be left with (after the program's name)
};

// Runs main's steps on arguments in a folder holding files.
void Check(const Case& c) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ase2heat::testing::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const std::string& file : c.files) {
        ase2heat::testing::WriteFileBytes(file, "*SHAPEOBJECT {\r\n}\r\n");
    }
    std::vector<std::string> storage = {"ase2heat"};
    storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : storage) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    {
        WindowCommandLine command_line(static_cast<int>(storage.size()), argv.data());
        QApplication application(command_line.QtArgc(), command_line.QtArgv());
        EXPECT_EQ(command_line.WindowArguments(), c.window);
        const QStringList left = QApplication::arguments();
        Words qt;
        for (qsizetype i = 1; i < left.size(); ++i) {
            qt.push_back(left[i].toStdString());
        }
        EXPECT_EQ(qt, c.qt);
    }
    std::filesystem::current_path(before);
}

// A file that exists reaches the window as typed, even one named as a Qt
// option; "--" ends Qt's options (and is dropped); "./-reverse" was never
// an option. What names nothing is Qt's to take when it is its option.
TEST(WindowCommandLineTest, AFileNamedReachesTheWindowAsTyped) {
    const Case cases[] = {
        {{"track.ase"}, {"track.ase"}, {"track.ase"}, {}},
        {{"-reverse"}, {"-reverse"}, {"-reverse"}, {}},
        {{"--", "-reverse"}, {}, {"-reverse"}, {}},
        {{"--", "-reverse"}, {"-reverse"}, {"-reverse"}, {}},
        {{"./-reverse"}, {}, {"./-reverse"}, {"./-reverse"}},
        {{"-style", "fusion", "track.ase"}, {"track.ase"}, {"track.ase"}, {}},
        {{"-style"}, {"-style"}, {"-style"}, {}},
        {{"--", "--"}, {}, {"--"}, {}},
        {{"missing.ase"}, {}, {"missing.ase"}, {"missing.ase"}},
        {{"a.ase", "b.ase"}, {"a.ase"}, {"a.ase", "b.ase"}, {"b.ase"}},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

// With no such file, Qt takes its own options, as documented in
// docs/ase2heat.1: the window gets nothing of them.
TEST(WindowCommandLineTest, QtTakesItsOptionsWhereNoFileIsNamed) {
    const Case cases[] = {
        {{"-reverse"}, {}, {}, {}},
        {{"-style", "fusion"}, {}, {}, {}},
        {{"-platform", "offscreen", "track.ase"}, {"track.ase"}, {"track.ase"}, {}},
    };
    for (const Case& c : cases) {
        Check(c);
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
