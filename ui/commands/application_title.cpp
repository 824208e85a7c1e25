/*
 * Cuts a program's file name down to a title and lowers its later ASCII capitals.
 */
#include "application_title.hpp"

namespace ase2heat::ui {

std::string ApplicationTitle(std::string_view program_file_name) {
    // Without a full stop, find gives npos and substr keeps everything.
    std::string title(program_file_name.substr(0, program_file_name.find('.')));
    for (std::size_t i = 1; i < title.size(); ++i) {
        if (title[i] >= 'A' && title[i] <= 'Z') {
            title[i] = static_cast<char>(title[i] - 'A' + 'a');
        }
    }
    return title;
}

}  // namespace ase2heat::ui
