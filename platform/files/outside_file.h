#pragma once
// The one way to open a file that came from outside the application: a photo,
// a song, a project's record, a settings or window-state file, anything a
// package, a drop, a command line or another machine put there.
//
// Such a path may name a named pipe (opening it waits for a writer for
// ever), a character device (reading /dev/zero never ends), a socket, or a
// file that grows while it is read. So a file from outside is opened without
// blocking, counts as there only when what was opened is a regular file, and
// is never read past a bound. A link is followed: what counts is the file it
// leads to.
//
// Libraries that insist on opening by name (FFmpeg, libtiff, ...) are handed
// procPath(): "/proc/self/fd/N" opens the very file this object checked, so a
// pipe swapped in after the check is never reached.
//
// What stands at the path is looked at before it is opened (opening a
// serial port raises its lines, closing a tape rewinds it): only a path that
// leads to a regular file is opened at all, and what was opened is checked
// again, as another file may have been put there in between.
//
// Writes by name go through here too (openForWriting): a write open of a
// named pipe waits for a reader for ever, and truncating a device is no
// save. A file replaced whole (QSaveFile: written beside it, then renamed
// over it) never opens the old file and needs none of this.
//
// Threads: any; one object is used by one thread at a time.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>

#include "platform/core/error.h"

namespace platform {

// No bound on the file's size.
inline constexpr qint64 kNoSizeBound = -1;

class OutsideFile {
 public:
  OutsideFile() = default;
  ~OutsideFile();
  OutsideFile(OutsideFile&& other) noexcept;
  OutsideFile& operator=(OutsideFile&& other) noexcept;
  OutsideFile(const OutsideFile&) = delete;
  OutsideFile& operator=(const OutsideFile&) = delete;

  // Opens path for reading. Fails at once, having read nothing, when the
  // path cannot be opened, when it does not lead to a regular file (error
  // code EISDIR for a folder; ENODEV (ENXIO for a socket), a text that says
  // it is no ordinary file, for a pipe, a device or a socket) or when the file is larger than
  // maxBytes (code EFBIG). A path that leads to no regular file is refused
  // without being opened. The descriptor is blocking again once it is known
  // to be a regular file.
  static std::optional<OutsideFile> open(const QString& path, Error* error = nullptr,
                                         qint64 maxBytes = kNoSizeBound);

  // Opens the entry `name` of the folder open on folderFd (a name, no path)
  // for reading, the same way; with followLinks false a link is refused
  // (ELOOP) rather than followed. path() is the name.
  static std::optional<OutsideFile> openAt(int folderFd, const QString& name, Error* error = nullptr,
                                           qint64 maxBytes = kNoSizeBound, bool followLinks = false);

  // Opens path for writing (and reading), the same way: only a regular file
  // (or, with O_CREAT, a new one) is opened, never a pipe (which would wait
  // for a reader) or a device. flags: any of O_CREAT, O_EXCL, O_APPEND,
  // O_TRUNC (the file is emptied once known to be regular), O_NOFOLLOW.
  static std::optional<OutsideFile> openForWriting(const QString& path, int flags, Error* error = nullptr,
                                                   mode_t mode = 0644);

  // A QFile on this file (for code that reads or writes through Qt: streams,
  // QImageReader, QMimeDatabase), opened with mode; it owns the descriptor
  // from now on (this object is closed). Null when Qt refuses it.
  std::unique_ptr<QFile> toDevice(QIODevice::OpenMode mode);

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The file's size when it was opened.
  qint64 size() const { return size_; }
  const QString& path() const { return path_; }
  // A name that opens exactly this file again, for libraries that open by
  // name. Valid while this object is open.
  QString procPath() const;
  QByteArray procPathBytes() const;

  // Reads the whole file from the start, never more than the bound given to
  // open() (a file grown past it since fails with EFBIG).
  std::optional<QByteArray> readAll(Error* error = nullptr);

  // Hands the descriptor over to the caller, who closes it.
  int release();
  void close();

 private:
  int fd_ = -1;
  qint64 size_ = 0;
  qint64 maxBytes_ = kNoSizeBound;
  QString path_;
};

// The whole file at path, opened as above, at most maxBytes.
std::optional<QByteArray> readOutsideFile(const QString& path, qint64 maxBytes,
                                          Error* error = nullptr);

// The file at path opened as above as a QFile for reading (its fileName()
// is empty); null, error set, when OutsideFile::open refuses it. The bound
// is checked when it is opened; what is read through the QFile is not
// bounded (use readAll() of an OutsideFile for that).
std::unique_ptr<QFile> openOutsideDevice(const QString& path, Error* error = nullptr,
                                         qint64 maxBytes = kNoSizeBound);

// What a look (stat, links followed, nothing opened) finds at path: 0 for a
// regular file, EISDIR for a folder, ENODEV for a pipe or a device, ENXIO
// for a socket, or the errno of the look (ENOENT, ELOOP, EACCES, ...).
int lookAtFile(const QString& path);

// Whether path (links followed) is a regular file, asked without opening it:
// for a quick look, such as whether a medium is there. A reader still opens
// with OutsideFile, as the file may change after the look.
bool isRegularFileAt(const QString& path);

}  // namespace platform
