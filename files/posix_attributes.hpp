#pragma once

// What a file has beside its bytes: owner, mode, extended attributes
// (ACLs among them) and inode flags, and whether a new file can be given
// all of it. POSIX only.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "native_file.hpp"

namespace ase2heat::native {

// The names of a file's extended attributes, its ACLs among them, as the
// system lists them; empty where the filesystem has none.
std::vector<std::string> AttributeNames(int fd);

// Whether the program sees every extended attribute a file may have: the
// trusted.* ones are listed only to a process that may administer the
// system (CAP_SYS_ADMIN), or none at all where the filesystem keeps none.
bool SeesEveryAttribute(int fd);

// Gives fd the extended attributes of old_fd (an access ACL is one), drops
// any it has that old_fd has not (an ACL inherited from the folder), and
// says whether it now has exactly those.
bool TakesAttributes(int fd, int old_fd);

// Gives the new file fd what the old file old_fd has beside its bytes, as
// far as the program may, and says whether it now has all of it: only then
// may it take the old file's place. The owner comes first (giving a file
// away clears its set-id bits), then the mode, then the attributes, since
// an access ACL sets the mode's group bits to its mask. The mode's
// permissions for others than the owner wait until the file is complete
// (GiveFinalMode), as the file is made for its owner alone: a new file
// with a name from the start could be opened and read meanwhile.
bool TakesEverythingButTheBytes(int fd, int old_fd, const struct stat& old);

// Gives a complete new file the mode of the file it replaces, last.
void GiveFinalMode(const OutputTarget& target);

// A folder whose names can only be added to, or not changed at all
// (chattr +a, +i): no new file can take an old one's place there.
bool RenamesRefused(int folder);

}  // namespace ase2heat::native
