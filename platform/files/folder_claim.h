#pragma once
// A claim that a running process still uses a folder: a shared advisory lock
// (flock) on a hidden file inside it. Any number of processes may claim one
// folder at once (the application, the rendering service, vimmerly-render);
// the kernel drops a process's lock when it ends, however it ends (a crash,
// a kill), so a folder nobody claims is one no running process uses any
// more and may be cleaned up.
//
// Whoever removes a folder first takes its lock exclusively
// (lockUnclaimedFolder): that fails while anybody claims it, and a claim
// asked for meanwhile waits for the removal and then fails, because the lock
// file it got is no longer the folder's. So a folder is never claimed and
// removed at the same time.
//
// A folder that is removed and made again loses its claim with its lock
// file: claim it again (claimFolder() notices and does).
//
// Threads: any; the claims of the process are guarded by one lock.
#include <QString>
#include <memory>

namespace platform {

// The hidden file that carries the lock, inside the folder.
inline const QString kFolderClaimFileName = QStringLiteral(".in-use-by-a-running-instance");

// Claims the folder for this process (the folder must exist). True when this
// process holds a claim afterwards; false when the lock file cannot be made,
// or the folder was removed (or is being removed) by another process.
bool claimFolder(const QString& folder);

// True when some running process, this one included, holds a claim on the
// folder.
bool isFolderClaimed(const QString& folder);

// Gives up this process's claim (the lock file stays).
void releaseFolderClaim(const QString& folder);

// A claim of its own, held for as long as the object lives (a run of the
// rendering service, a folder of vimmerly-render); independent of the
// process-wide claims above, so letting it go never drops another part's
// claim on the same folder. A lock file it had to make goes with it when
// nobody else claims the folder by then.
class ScopedFolderClaim {
 public:
  explicit ScopedFolderClaim(const QString& folder);
  ~ScopedFolderClaim();
  ScopedFolderClaim(const ScopedFolderClaim&) = delete;
  ScopedFolderClaim& operator=(const ScopedFolderClaim&) = delete;
  // False when the claim could not be had (see claimFolder()).
  bool isHeld() const { return fd_ >= 0; }

 private:
  QString path_;
  int fd_ = -1;
  bool created_ = false;  // the lock file was made for this claim
};

// The exclusive lock of a folder on its way out. Hold it while the folder
// is renamed away or removed; nobody can claim the folder meanwhile.
class FolderRemovalLock {
 public:
  ~FolderRemovalLock();
  FolderRemovalLock(const FolderRemovalLock&) = delete;
  FolderRemovalLock& operator=(const FolderRemovalLock&) = delete;

 private:
  friend std::unique_ptr<FolderRemovalLock> lockUnclaimedFolder(const QString& folder);
  explicit FolderRemovalLock(int fd) : fd_(fd) {}
  int fd_;
};

// The removal lock of a folder nobody claims (this process included); null
// when somebody claims it, or the folder is no folder (a link, nothing).
std::unique_ptr<FolderRemovalLock> lockUnclaimedFolder(const QString& folder);

}  // namespace platform
