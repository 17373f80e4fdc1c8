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
// Entries of a folder (an import's folder inside the temporary folder) are
// claimed the same way without a descriptor each, so a process may claim
// thousands of them: an entry's claim is a shared lock on one byte of the
// folder's lock file, at an offset taken from the entry's name (an open file
// description lock, which the flock() claims above do not disturb). It is
// held on the descriptor of the folder's claim, so claiming an entry claims
// the folder, and giving up the folder's claim gives up its entries' too.
// Two names may share a byte: an entry is then kept needlessly, never lost.
//
// Threads: any; the claims of the process are guarded by one lock.
#include <QString>
#include <QStringList>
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

// Claims the entry `name` of the folder (and the folder) for this process.
// False when the entry is not there (any more: a removal took it meanwhile)
// or the folder cannot be claimed.
bool claimEntry(const QString& folder, const QString& name);

// Gives up this process's claim of the entry (the folder's claim stays).
void releaseEntryClaim(const QString& folder, const QString& name);

// The entries of the folder this process claims.
QStringList claimedEntries(const QString& folder);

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
  // The folder was moved or renamed to folder: the lock file it made goes
  // from there.
  void folderMovedTo(const QString& folder);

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
  friend std::unique_ptr<FolderRemovalLock> lockUnclaimedEntry(const QString& folder, const QString& name);
  explicit FolderRemovalLock(int fd) : fd_(fd) {}
  int fd_;
};

// The removal lock of a folder nobody claims (this process included); null
// when somebody claims it, or the folder is no folder (a link, nothing).
std::unique_ptr<FolderRemovalLock> lockUnclaimedFolder(const QString& folder);

// The removal lock of one entry of a folder that no process claims (this
// one included); null when somebody claims it. Hold it while the entry is
// removed: a claim asked for meanwhile waits, then finds the entry gone.
std::unique_ptr<FolderRemovalLock> lockUnclaimedEntry(const QString& folder, const QString& name);

}  // namespace platform
