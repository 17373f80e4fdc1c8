#pragma once
// A folder held open by its descriptor, so that what is made in it, copied
// into it or removed from it lands in that very folder whatever happens to
// its path meanwhile: a folder renamed or moved by another program (a file
// manager, a sync client) is still the one written into, and a link put in
// its place leads nothing anywhere. Names inside it are one name each (no
// '/'), and a child folder is opened without following a link at its name.
//
// Threads: any; one object is used by one thread at a time.
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/core/error.h"

namespace platform {

class OpenFolder {
 public:
  OpenFolder() = default;
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // The folder at path (links on the way followed: the folder as the user
  // named it). Nothing, with the error set, when it is no folder.
  static std::optional<OpenFolder> open(const QString& path, Error* error = nullptr);

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Its entry name as a folder: never through a link (ELOOP or ENOTDIR).
  std::optional<OpenFolder> child(const QString& name, Error* error = nullptr) const;
  // Makes the folder name in it (only that one folder, never its parents)
  // and opens it; *made tells whether it was made now or was there.
  std::optional<OpenFolder> makeChild(const QString& name, bool* made = nullptr, Error* error = nullptr) const;
  // Whether an entry name is there (a link counts as itself).
  bool has(const QString& name) const;
  // What the entry name is, looked at without following a link.
  enum class Kind { None, File, Folder, Link };  // File: anything else there
  Kind kindOf(const QString& name) const;
  // The names of its entries in order, hidden ones included ("." and ".."
  // left out).
  QStringList entries() const;
  // The entry name means: name itself when something is there; otherwise
  // the one entry whose name compares as the same (comparableFileName() in
  // file_names.h: another spelling of its accents); empty when there is
  // none, or more than one.
  QString entryNamedAlike(const QString& name) const;
  // Removes the entry name: a file (a link as the link), or with folder an
  // empty folder. True when it is gone.
  bool remove(const QString& name, bool folder = false) const;
  // Removes the entry name with all it holds: a file or a link as itself,
  // a folder emptied first, each folder below entered from the one it lies
  // in without following a link, so a folder swapped for a link meanwhile
  // leads the removal nowhere (the link goes, not what it leads to). True
  // when it is gone.
  bool removeTree(const QString& name) const;
  // Removes everything in the folder the same way; the folder stays.
  bool removeContents() const;

  // Where the folder is now, as the system tells it; empty when it was
  // removed.
  QString currentPath() const;
  // Whether path leads to this very folder (the same device and inode).
  bool isAt(const QString& path) const;

 private:
  explicit OpenFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
