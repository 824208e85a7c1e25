#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "file_error.hpp"
#include "test_files.hpp"

namespace ase2heat::testing {

// Passes when action throws a FileError (or a subclass) with this code and
// exactly this message.
template <typename Action>
::testing::AssertionResult ThrowsFileError(Action&& action, int code, std::string_view message) {
    try {
        action();
    } catch (const FileError& error) {
        if (error.code() == code && error.what() == message) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "FileError " << error.code() << " \"" << error.what() << "\", expected " << code
               << " \"" << message << "\"";
    }
    return ::testing::AssertionFailure() << "no FileError thrown";
}

}  // namespace ase2heat::testing
