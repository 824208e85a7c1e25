#pragma once

#include <string>
#include <vector>

// The window program's command line, shared between Qt and the window. Qt
// takes its own options out of the arguments QApplication is given
// (-reverse, -style NAME, -platform NAME, ...: the list is in
// docs/ase2heat.1), and the window opens the file named there. So that a
// file is opened whatever its name looks like, Qt is never shown an
// argument that names something that exists, nor "--" or anything after
// it: those reach the window as typed. "--" itself is dropped, as it ends
// the options of any other program.
class WindowCommandLine {
  public:
    WindowCommandLine(int argc, char** argv);
    WindowCommandLine(const WindowCommandLine&) = delete;
    WindowCommandLine& operator=(const WindowCommandLine&) = delete;

    // For QApplication, which takes its options out of them: both outlive
    // it, as Qt requires.
    int& QtArgc() { return qt_argc_; }
    char** QtArgv() { return qt_argv_.data(); }

    // Once QApplication is made: the window's arguments, in the order
    // given: those kept from Qt and those Qt left.
    std::vector<std::string> WindowArguments() const;

  private:
    struct Argument {
        char* text;
        bool shown_to_qt;
    };
    std::vector<Argument> arguments_;
    // argv[0], the arguments shown to Qt, and the null pointer that ends them.
    std::vector<char*> qt_argv_;
    int qt_argc_ = 0;
};
