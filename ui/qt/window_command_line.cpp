#include "window_command_line.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// Anything at the name, a link to nothing included: it is the window's to
// open, or to say why it cannot.
bool Exists(const char* name) {
    std::error_code unknown;
    const auto type = std::filesystem::symlink_status(name, unknown).type();
    return type != std::filesystem::file_type::none &&
           type != std::filesystem::file_type::not_found;
}

}  // namespace

WindowCommandLine::WindowCommandLine(int argc, char** argv) {
    qt_argv_.push_back(argc > 0 ? argv[0] : nullptr);
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        if (options && std::string_view(argv[i]) == "--") {
            options = false;
            continue;
        }
        const bool shown = options && !Exists(argv[i]);
        arguments_.push_back({argv[i], shown});
        if (shown) {
            qt_argv_.push_back(argv[i]);
        }
    }
    qt_argc_ = static_cast<int>(qt_argv_.size());
    qt_argv_.push_back(nullptr);
}

std::vector<std::string> WindowCommandLine::WindowArguments() const {
    // Qt moves what it leaves to the front of the array it was given, in
    // order, and lowers the count.
    const auto left_begin = qt_argv_.begin() + 1;
    const auto left_end = qt_argv_.begin() + std::max(qt_argc_, 1);
    std::vector<std::string> window;
    for (const Argument& argument : arguments_) {
        if (!argument.shown_to_qt || std::find(left_begin, left_end, argument.text) != left_end) {
            window.emplace_back(argument.text);
        }
    }
    return window;
}
