#pragma once
// A register of paths kept in a file, one a line: what a process made and a
// later start may have to clean up (the packages being saved, the temporary
// folders handed out).
//
//   platform::PathRegister packages(stateFolder + "/unfinished-packages");
//   packages.add(package);        // listed while it is being written
//   packages.remove(package);     // done
//   for (const QString& p : packages.paths()) ...   // at the next start
//
// Every change reads the file, edits the list and writes it back while it
// holds the register's lock: a mutex within the process and an exclusive
// flock on a lock file beside it (FILE.lock) across processes, so changes
// made at once by threads or processes lose no line. The file is replaced
// whole (written beside it, then renamed), so a reader never sees half a
// list.
//
// The lock is waited for a few seconds at most: a change that cannot have it
// by then is given up (and logged), never the process. A register or lock
// file that is no regular file (a pipe, a link to a device) is set aside
// beside it and logged, never opened.
//
// Lines are the paths' bytes as the file system names them; empty lines are
// skipped and a path is listed once. A file larger than 1 MiB is no register
// of ours: it reads as empty. A register without a file (empty name) lists
// nothing and every change does nothing.
//
// Threads: any.
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

class PathRegister {
 public:
  explicit PathRegister(const QString& file = {});

  void setFile(const QString& file);
  QString file() const;

  // The paths listed, in the order they were added.
  QStringList paths() const;
  // Lists the paths not listed yet, at the end.
  void add(const QStringList& paths);
  void add(const QString& path) { add(QStringList{path}); }
  void remove(const QString& path);
  // Replaces the list by what change makes of the paths listed now.
  void update(const std::function<QStringList(const QStringList&)>& change);

 private:
  mutable QMutex mutex_;
  QString file_;
};

}  // namespace platform
