// Overwriting a file in place from a spool: room reserved and judged
// (on filesystems that copy on write too) before anything is touched,
// then the new text written over the old bytes at once.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "posix_attributes.hpp"
#include "posix_descriptor.hpp"
#include "posix_new_files.hpp"
#include "posix_overwrite.hpp"
#include "posix_signals.hpp"

namespace ase2heat::native {

namespace {

// Filesystems that write every changed block anew (copy on write), so
// that writing over a file's old bytes needs as much free room again.
bool CopiesOnWrite(int fd) {
    constexpr long kBtrfs = 0x9123683E, kZfs = 0x2FC12FC1, kBcachefs = 0xCA451A4E;
    struct statfs info {};
    return system_calls.fstatfs(fd, &info) == 0 &&
           (static_cast<long>(info.f_type) == kBtrfs || static_cast<long>(info.f_type) == kZfs ||
            static_cast<long>(info.f_type) == kBcachefs);
}

// Reserves room in file for the spool's size bytes without changing what
// it holds, so that a full disk is found before its old bytes are touched.
// Where the filesystem cannot reserve room (ext2, NFS, ...), Overwrite's
// order keeps the old bytes; where it copies on write, reserving does not
// cover writing over the old bytes, so that much room must be free
// besides, and a spool on the same filesystem is counted too: its blocks
// may be given to it only when it is written out, after this check (btrfs
// counts them later still).
void ReserveRoom(int file, int spool, off_t size, off_t old_size) {
    if (size > 0 && system_calls.fallocate(file, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        throw StreamWriteError(errno);
    }
    if (!CopiesOnWrite(file)) {
        return;
    }
    // Room for the filesystem's own bookkeeping of the rewritten blocks.
    constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;
    struct stat file_info {
    }, spool_info{};
    const bool spool_beside = ::fstat(file, &file_info) == 0 && ::fstat(spool, &spool_info) == 0 &&
                              file_info.st_dev == spool_info.st_dev;
    const std::uint64_t needed = static_cast<std::uint64_t>(std::min(size, old_size)) + kSlack +
                                 (spool_beside ? static_cast<std::uint64_t>(size) : 0);
    struct statvfs disk {};
    if (system_calls.fstatvfs(file, &disk) == 0 &&
        std::uint64_t{disk.f_bavail} * disk.f_frsize < needed) {
        throw StreamWriteError(ENOSPC);
    }
}

// Copies bytes [from, to) of spool to the same place in target.
void CopyRange(int spool, int target, off_t from, off_t to) {
    if (system_calls.lseek(spool, from, SEEK_SET) != from ||
        system_calls.lseek(target, from, SEEK_SET) != from) {
        throw StreamWriteError(errno);
    }
    constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
    const std::unique_ptr<char[]> block(new char[kCopyBlock]);
    for (off_t left = to - from; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(left, kCopyBlock));
        const ssize_t n =
            RetryInterrupted([&] { return system_calls.read(spool, block.get(), want); });
        if (n <= 0) {
            throw StreamWriteError(n < 0 ? errno : EIO);
        }
        WriteAll(target, {block.get(), static_cast<std::size_t>(n)});
        left -= n;
    }
}

// While the named file is written over, the spool's whole new text has a
// name of its own, beside the file or in the temporary folder, which
// SIGKILL or a crash in the middle leaves behind to recover the new text
// from (a hidden .ase2heat-XXXXXXXX file), and so does a failure once the
// old bytes are being written over (Kept); any other way out removes it.
// Only an unnamed spool can be given one (Linux's O_TMPFILE, with /proc),
// and none is given in a folder whose names cannot be taken away again
// (chattr +a).
class RecoveryCopy {
  public:
    explicit RecoveryCopy(const OutputTarget& target)
        : folder_(target.spool_folder.empty()
                      ? system_calls.fcntl(Fd(target.named.folder), F_DUPFD_CLOEXEC, 0)
                      : OpenFolder(target.spool_folder)),
          spool_folder_(target.spool_folder) {
        if (folder_.get() < 0 || RenamesRefused(folder_.get()) || !CanNameUnnamedFiles()) {
            return;
        }
        try {
            name_ = NameIn(folder_.get(), Fd(target.handle));
        } catch (const OutputFileError&) {
            // A spool made with a name and unlinked cannot be linked again:
            // the overwrite goes on without a copy, as on other systems.
        }
    }
    RecoveryCopy(const RecoveryCopy&) = delete;
    RecoveryCopy& operator=(const RecoveryCopy&) = delete;
    ~RecoveryCopy() {
        if (!name_.empty()) {
            system_calls.unlinkat(folder_.get(), name_.c_str(), 0);
            KeepOnSignal(folder_.get(), name_);
        }
    }

    // error, with the copy kept for the user and named where the message
    // says where the failure was.
    OutputFileError Kept(const OutputFileError& error) {
        if (name_.empty()) {
            return error;
        }
        KeepOnSignal(folder_.get(), name_);
        const std::string where = spool_folder_.empty() ? "\"" + name_ + "\" beside it"
                                                        : "\"" + spool_folder_ + "/" + name_ + "\"";
        name_.clear();
        return OutputFileError(error, "The new text is kept in " + where);
    }

  private:
    OwnedDescriptor folder_;
    std::string spool_folder_;
    std::string name_;
};

}  // namespace

void ReserveForOverwrite(OutputTarget& target) {
    const EndingSignalsHeld held;
    // The spool's bytes on the disk first: a filesystem that gives blocks
    // only as it writes them out (btrfs, ext4) counts the spool's room
    // then, not after the room for the overwrite was judged; and the
    // recovery copy is durable before the old bytes are written over.
    Sync(Fd(target.handle));
    const int file = Fd(target.overwrite.file);
    const off_t old_size = SizeOf(file);
    ReserveRoom(file, Fd(target.handle), SizeOf(Fd(target.handle)), old_size);
    target.overwrite.old_size = old_size;
    CutBackOnSignal(file, old_size);
}

void Overwrite(OutputTarget& target) {
    const EndingSignalsHeld held;
    const int spool = Fd(target.handle);
    const int file = Fd(target.overwrite.file);
    const off_t size = SizeOf(spool);
    RecoveryCopy copy(target);
    if (size > target.overwrite.old_size) {
        CopyRange(spool, file, target.overwrite.old_size, size);
    }
    // From here the old bytes are written over: a failure may leave the
    // file holding neither text whole, and the copy of the new one stays.
    try {
        CopyRange(spool, file, 0, std::min<off_t>(size, target.overwrite.old_size));
        // Past this point the old bytes are gone: nothing is to cut back.
        target.overwrite.old_size = -1;
        KeepSizeOnSignal(file);
        if (size < SizeOf(file) && system_calls.ftruncate(file, size) != 0) {
            throw StreamWriteError(errno);
        }
    } catch (const OutputFileError& error) {
        throw copy.Kept(error);
    }
    // The file holds the new text by then, only perhaps not on the disk.
    try {
        Sync(file);
    } catch (const OutputFileError& error) {
        throw NotConfirmedError(error.code());
    }
}

void CutBack(OutputTarget& target) noexcept {
    if (target.overwrite.old_size >= 0) {
        system_calls.ftruncate(Fd(target.overwrite.file), target.overwrite.old_size);
        KeepSizeOnSignal(Fd(target.overwrite.file));
        target.overwrite.old_size = -1;
    }
}

}  // namespace ase2heat::native
