#include "spilled_bytes.hpp"

#include <algorithm>
#include <cerrno>

#include "file_error.hpp"

namespace ase2heat {

SpilledBytes::~SpilledBytes() {
    if (file_) {
        native::CloseQuietly(file_->handle);  // a scratch file: gone as it closes
    }
}

void SpilledBytes::Append(std::string_view bytes) {
    if (!file_) {
        file_ = native::MakeScratchFile();
    }
    try {
        native::WriteAll(file_->handle, bytes);
    } catch (const OutputFileError& error) {
        throw OutputFileError(error, TemporaryFolderPlace(file_->folder));
    }
    size_ += bytes.size();
}

void SpilledBytes::ReadBack(std::uint64_t size, std::span<char> buffer,
                            const std::function<void(std::string_view)>& take) {
    size = std::min(size, size_);
    if (size == 0) {
        return;
    }
    bool rewound = false;
    while (size > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        // Read outside take, so that what take throws stays its own.
        try {
            if (!rewound) {
                native::Rewind(file_->handle);
                rewound = true;
            }
            // A read may give less than asked: the buffer is filled in turn.
            for (std::size_t got = 0; got < want;) {
                const std::size_t n =
                    native::ReadSome(file_->handle, buffer.data() + got, want - got);
                if (n == 0) {
                    throw FileError(EIO);  // shorter than what was written
                }
                got += n;
            }
        } catch (const FileError& error) {
            throw OutputFileError(OutputFileError(error.code(), "Cannot read a temporary file"),
                                  TemporaryFolderPlace(file_->folder));
        }
        size -= want;
        take({buffer.data(), want});
    }
}

}  // namespace ase2heat
