#include "output_file.hpp"

#include <cctype>
#include <utility>

namespace ase2heat {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

}  // namespace

OutputFileError CannotCreateFileError(const std::string& path, int code, std::string reason) {
    while (!reason.empty() &&
           (reason.back() == '.' || std::isspace(static_cast<unsigned char>(reason.back())))) {
        reason.pop_back();
    }
    return OutputFileError(code, "Cannot create file \"" + path + "\". " + reason);
}

OutputFileError StreamWriteError(int code) {
    return OutputFileError(code, "Stream write error");
}

OutputFile::OutputFile(native::Handle handle, bool owned, std::string temporary,
                       std::string replaces)
    : handle_(handle),
      owned_(owned),
      temporary_(std::move(temporary)),
      replaces_(std::move(replaces)) {
    buffer_.reserve(kBufferSize);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, native::kNoHandle)),
      owned_(other.owned_),
      temporary_(std::move(other.temporary_)),
      replaces_(std::move(other.replaces_)),
      buffer_(std::move(other.buffer_)) {}

OutputFile::~OutputFile() {
    if (owned_ && handle_ != native::kNoHandle) {
        native::CloseQuietly(handle_);
    }
}

OutputFile OutputFile::Create(const std::string& path) {
    return OutputFile(native::CreateForWriting(path), true);
}

OutputFile OutputFile::CreateReplacing(const std::string& path) {
    std::optional<native::Replacement> replacement = native::CreateReplacement(path);
    if (!replacement) {
        return Create(path);
    }
    return OutputFile(replacement->handle, true, std::move(replacement->temporary),
                      std::move(replacement->target));
}

OutputFile OutputFile::StandardOutput() {
    return OutputFile(native::StandardOutput(), false);
}

void OutputFile::WriteLarge(std::string_view bytes) {
    Flush();
    if (bytes.size() >= kBufferSize) {
        native::WriteAll(handle_, bytes);
    } else {
        buffer_.append(bytes);
    }
}

void OutputFile::Flush() {
    native::WriteAll(handle_, buffer_);
    buffer_.clear();
}

void OutputFile::Close() {
    Flush();
    if (owned_ && handle_ != native::kNoHandle) {
        native::Close(std::exchange(handle_, native::kNoHandle));
    }
}

void OutputFile::Commit() {
    Close();
    if (!temporary_.empty()) {
        try {
            native::MoveOver(temporary_, replaces_);
        } catch (...) {
            Discard();
            throw;
        }
    }
}

void OutputFile::Discard() noexcept {
    if (owned_ && handle_ != native::kNoHandle) {
        native::CloseQuietly(std::exchange(handle_, native::kNoHandle));
    }
    if (!temporary_.empty()) {
        native::Remove(temporary_);
    }
}

}  // namespace ase2heat
