#include "platform/files/move_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

bool fail(Error* error, const char* call, int err, const QString& path) {
  setError(error, QStringLiteral("file"), err,
           QStringLiteral("%1: %2 (%3)").arg(QLatin1String(call),
                                             QString::fromLocal8Bit(std::strerror(err)), path));
  return false;
}

// Copies into a file that must not exist yet; removes the copy on failure.
bool copyExclusive(const QByteArray& from, const QByteArray& to, Error* error) {
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(error, "open", errno, QString::fromLocal8Bit(from));
  struct stat st {};
  ::fstat(in, &st);
  const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return fail(error, "open", err, QString::fromLocal8Bit(to));
  }
  char buf[1 << 16];
  bool ok = true;
  int err = 0;
  const char* call = "";
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false, err = errno, call = "read";
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false, err = errno, call = "write";
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  if (ok && ::fsync(out) != 0) ok = false, err = errno, call = "fsync";
  if (::close(out) != 0 && ok) ok = false, err = errno, call = "close";
  ::close(in);
  if (!ok) {
    ::unlink(to.constData());
    return fail(error, call, err, QString::fromLocal8Bit(to));
  }
  return true;
}

}  // namespace

bool moveFileWithoutReplacing(const QString& from, const QString& to, Error* error) {
  const QByteArray f = from.toLocal8Bit();
  const QByteArray t = to.toLocal8Bit();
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
  if (err != EXDEV) return fail(error, "rename", err, to);
  if (!copyExclusive(f, t, error)) return false;
  if (::unlink(f.constData()) != 0) {
    // The copy stands; the original merely stays behind in its folder.
    err = errno;
    Error ignored;
    fail(&ignored, "unlink", err, from);
  }
  return true;
}

}  // namespace platform
