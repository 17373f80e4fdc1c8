#include "platform/files/move_file.h"

#include <QFile>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/outside_file.h"

namespace platform {
namespace {

// The whole message names what was being done to which file and why.
bool fail(Error* error, FileAction action, int err, const QString& path, const QString& other = {}) {
  if (error) *error = fileError(action, path, err, other);
  return false;
}

// Copies into a file that must not exist yet (named toName in the folder
// atFolder, a descriptor or AT_FDCWD); removes the copy on failure. The
// source is a file from outside: opened without blocking, and only when it
// is a regular file, so a pipe or a device is refused before anything is
// read or written.
bool copyExclusive(const QString& fromPath, int atFolder, const QString& toPath, Error* error, bool keepTimes,
                   bool sync) {
  const QByteArray to = QFile::encodeName(toPath);
  Error openError;
  std::optional<OutsideFile> source = OutsideFile::open(fromPath, &openError);
  if (!source) {
    struct stat folder {};
    if (openError.code == ENODEV && ::stat(QFile::encodeName(fromPath).constData(), &folder) == 0 &&
        S_ISDIR(folder.st_mode))
      return fail(error, FileAction::Open, EISDIR, fromPath);
    if (error) *error = openError;
    return false;
  }
  const int in = source->fd();
  struct stat st {};
  ::fstat(in, &st);
  const int out =
      ::openat(atFolder, to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) return fail(error, FileAction::Copy, errno, fromPath, toPath);
  char buf[1 << 16];
  int err = 0;
  FileAction failed = FileAction::Copy;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno, failed = FileAction::Read;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  if (!err && sync && ::fsync(out) != 0) err = errno;
  if (!err && keepTimes) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);  // a copy with today's time is still a copy
  }
  // A full disk may show only when the data is written out, at the close.
  if (::close(out) != 0 && !err) err = errno;
  if (err) {
    ::unlinkat(atFolder, to.constData(), 0);
    return failed == FileAction::Read ? fail(error, FileAction::Read, err, fromPath)
                                      : fail(error, FileAction::Copy, err, fromPath, toPath);
  }
  return true;
}

}  // namespace

bool copyFileWithoutReplacing(const QString& from, const QString& to, Error* error, bool keepTimes,
                              bool syncToDisk) {
  return copyExclusive(from, AT_FDCWD, to, error, keepTimes, syncToDisk);
}

bool copyFileIntoFolder(const QString& from, int folder, const QString& name, Error* error, bool keepTimes) {
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
    return fail(error, FileAction::Copy, EINVAL, from, name);
  return copyExclusive(from, folder, name, error, keepTimes, false);
}

bool moveFileWithoutReplacing(const QString& from, const QString& to, Error* error) {
  const QByteArray f = QFile::encodeName(from);
  const QByteArray t = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename: a hard link fails on an
    // existing name just the same.
    if (::link(f.constData(), t.constData()) == 0) {
      ::unlink(f.constData());
      return true;
    }
    err = errno;
    if (err == EPERM) err = EXDEV;  // no hard links here: copy
  }
  if (err != EXDEV) return fail(error, FileAction::Move, err, from, to);
  if (!copyExclusive(from, AT_FDCWD, to, error, true, true)) return false;
  // Should the original not go, the copy stands all the same; the original
  // merely stays behind in its folder.
  ::unlink(f.constData());
  return true;
}

}  // namespace platform
