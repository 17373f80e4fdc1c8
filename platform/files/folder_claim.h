#pragma once
// A claim that a running process still uses a folder: an exclusive advisory
// lock (flock) on a hidden file inside it. The kernel drops the lock when the
// process ends, however it ends (a crash, a kill), so a folder nobody claims
// is one no running process uses any more and may be cleaned up.
//
// A folder that is removed and made again loses its claim with its lock
// file: claim it again (claimFolder() notices and does).
//
// Threads: any; the claims of the process are guarded by one lock.
#include <QString>

namespace platform {

// The hidden file that carries the lock, inside the folder.
inline const QString kFolderClaimFileName = QStringLiteral(".in-use-by-a-running-instance");

// Claims the folder for this process (the folder must exist). True when this
// process holds the claim afterwards; false when another process holds it
// (it uses the folder too) or the lock file cannot be made.
bool claimFolder(const QString& folder);

// True when some running process, this one included, holds a claim on the
// folder.
bool isFolderClaimed(const QString& folder);

// Gives up this process's claim (the lock file stays).
void releaseFolderClaim(const QString& folder);

}  // namespace platform
