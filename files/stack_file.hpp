#pragma once

#include <memory>
#include <string>
#include <utility>

#include "byte_stack.hpp"
#include "file_error.hpp"

namespace ase2heat {

// The stack file failed: an input's structure could not be kept, not an
// output written. Its place names the temporary folder.
class StackFileError : public OutputFileError {
  public:
    StackFileError(const OutputFileError& error, std::string place)
        : OutputFileError(error, std::move(place)) {}
};

// A stack's spill (ByteStack) in one temporary file, made as it is first
// written and gone as it closes or the program ends, whatever ends it.
// Throws StackFileError naming the temporary folder when the file cannot
// be made, written (a full disk) or read back.
std::unique_ptr<StackSpill> MakeStackFile();

// For the structure of an input (SceneStructure): a few MiB in memory, the
// rest in a stack file.
StackRoom StackInTemporaryFile();

}  // namespace ase2heat
