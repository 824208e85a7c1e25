/*
 * Collects output in one buffer, passes it to the native layer and settles whether the named file
 * changes. Bytes go from Write, through WriteLarge or Flush, to WriteOut, while next_ marks how
 * far the buffer is filled. Commit runs Finish before putting the file in place, and committed_
 * tells the destructor whether to discard the target instead.
 */
#include "output_file.hpp"

#include <utility>

namespace ase2heat {

OutputFile::OutputFile(native::OutputTarget target, std::string name)
    : target_(std::move(target)),
      name_(std::move(name)),
      buffer_(new char[kBufferSize]),
      next_(buffer_.get()) {}

// The moved-from object's destructor still runs, so its target is reset; otherwise it would
// discard the output that now belongs here.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::exchange(other.target_, {})),
      name_(std::move(other.name_)),
      buffer_(std::move(other.buffer_)),
      next_(std::exchange(other.next_, nullptr)),
      committed_(other.committed_) {}

OutputFile::~OutputFile() {
    if (!committed_) {
        native::DiscardOutput(target_);
    }
}

OutputFile OutputFile::Open(const std::string& path) {
    return OutputFile(native::OpenOutput(path), path);
}

OutputFile OutputFile::StandardOutput() {
    return OutputFile({.kind = native::OutputTarget::Kind::kDirect,
                       .handle = native::StandardOutput(),
                       .owned = false},
                      "standard output");
}

void OutputFile::WriteLarge(std::string_view bytes) {
    // Earlier bytes must go out first to keep the order. With 1,000,000 bytes buffered, a piece of
    // 100,000 does not fit the 48,576 left: the buffer is flushed and the piece copied to its
    // front. A piece of 300,000 is over the limit of 262,144 and is written directly.
    if (next_ != buffer_.get()) {
        Flush();
    }
    if (bytes.size() >= kWriteThroughBytes) {
        WriteOut(bytes);
    } else {
        std::memcpy(next_, bytes.data(), bytes.size());
        next_ += bytes.size();
    }
}

// The buffer is emptied before it is written out: a write that fails
// part-way leaves some of it written, and writing it again (as Abandon
// does) would repeat that part.
void OutputFile::Flush() {
    const std::string_view pending(buffer_.get(), static_cast<std::size_t>(next_ - buffer_.get()));
    next_ = buffer_.get();
    WriteOut(pending);
}

void OutputFile::WriteOut(std::string_view bytes) {
    try {
        native::WriteAll(target_.handle, bytes);
    } catch (const OutputFileError& error) {
        if (target_.spool_folder.empty()) {
            throw;
        }
        throw OutputFileError(error, TemporaryFolderPlace(target_.spool_folder));
    }
}

void OutputFile::Finish() {
    Flush();
    native::FinishOutput(target_);
}

void OutputFile::Commit() {
    Finish();
    native::CommitOutput(target_, name_);
    committed_ = true;
}

void OutputFile::CommitTogether(OutputFile& a, OutputFile& b, const OutputFile** failed,
                                const OutputFile** replaced) {
    using Kind = native::OutputTarget::Kind;
    // False only when a is overwritten and b is not; two outputs of the same kind keep the order
    // given.
    const bool a_first = a.target_.kind != Kind::kOverwrite || b.target_.kind == Kind::kOverwrite;
    OutputFile& first = a_first ? a : b;
    OutputFile& second = a_first ? b : a;
    *failed = &first;
    native::CommitOutputKeepingOld(first.target_, first.name_);
    // Set before the second is tried, so that the first's destructor does not discard it,
    // whichever way the second ends.
    first.committed_ = true;
    *failed = &second;
    try {
        second.Commit();
    } catch (const NotConfirmedError&) {
        // The second is in place already, only not confirmed on the disk:
        // the first stays with it, both new, rather than go back alone.
        native::SettleOutput(first.target_);
        *replaced = &first;
        throw;
    } catch (...) {
        if (!native::RestoreOutput(first.target_)) {
            *replaced = &first;
        }
        throw;
    }
    native::SettleOutput(first.target_);
}

void OutputFile::Abandon() {
    // committed_ stays false here, so the destructor calls DiscardOutput on the target once more.
    if (target_.kind == native::OutputTarget::Kind::kDirect) {
        Flush();
    }
    native::DiscardOutput(target_);
}

}  // namespace ase2heat
