/*
 * Collects output in a buffer that Flush empties from its start up to next_, and puts the finished
 * file in place on Commit. Until committed_ is set, destruction runs Discard, which closes an
 * owned handle and removes the temporary file.
 */
#include "output_file.hpp"

#include <utility>

namespace ase2heat {

OutputFile::OutputFile(native::OutputTarget target, std::string name)
    : target_(std::move(target)),
      name_(std::move(name)),
      buffer_(new char[kBufferSize]),
      next_(buffer_.get()) {}

// The moved-from object keeps no handle and no temporary name, so its destructor's Discard finds
// nothing to do.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::exchange(other.target_, {native::kNoHandle, false, {}, {}})),
      name_(std::move(other.name_)),
      buffer_(std::move(other.buffer_)),
      next_(std::exchange(other.next_, nullptr)),
      committed_(other.committed_) {}

OutputFile::~OutputFile() {
    if (!committed_) {
        Discard();
    }
}

OutputFile OutputFile::Open(const std::string& path) {
    return OutputFile(native::OpenOutput(path), path);
}

OutputFile OutputFile::StandardOutput() {
    return OutputFile({native::StandardOutput(), false, {}, {}}, "standard output");
}

void OutputFile::WriteLarge(std::string_view bytes) {
    // Earlier bytes go out first to keep the order; the emptied buffer then has room for anything
    // shorter than kBufferSize.
    Flush();
    if (bytes.size() >= kBufferSize) {
        native::WriteAll(target_.handle, bytes);
    } else {
        std::memcpy(next_, bytes.data(), bytes.size());
        next_ += bytes.size();
    }
}

void OutputFile::Flush() {
    native::WriteAll(target_.handle,
                     {buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get())});
    next_ = buffer_.get();
}

void OutputFile::Commit() {
    Flush();
    if (target_.owned) {
        // Cleared before Close runs, so Discard cannot close the handle again if it throws.
        native::Close(std::exchange(target_.handle, native::kNoHandle));
    }
    if (!target_.temporary.empty()) {
        native::MoveOver(target_.temporary, target_.replaces, name_);
    }
    // Set last, so a failure above leaves the temporary for the destructor to remove.
    committed_ = true;
}

void OutputFile::Discard() noexcept {
    if (target_.owned && target_.handle != native::kNoHandle) {
        native::CloseQuietly(std::exchange(target_.handle, native::kNoHandle));
    }
    if (!target_.temporary.empty()) {
        native::Remove(target_.temporary);
    }
}

}  // namespace ase2heat
