#pragma once

#include <memory>

#include "byte_stack.hpp"

namespace ase2heat {

// A stack's spill (ByteStack) in one temporary file, made as it is first
// written and gone as it closes or the program ends, whatever ends it.
// Throws OutputFileError naming the temporary folder when the file cannot
// be made, written (a full disk) or read back.
std::unique_ptr<StackSpill> MakeStackFile();

// For the structure of an input (SceneStructure): a few MiB in memory, the
// rest in a stack file.
StackRoom StackInTemporaryFile();

}  // namespace ase2heat
