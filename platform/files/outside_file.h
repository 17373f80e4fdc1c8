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
// Threads: any; one object is used by one thread at a time.
#include <QByteArray>
#include <QString>
#include <optional>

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
  // code ENODEV, a text that says it is no ordinary file) or when the file
  // is larger than maxBytes (code EFBIG). The descriptor is blocking again
  // once it is known to be a regular file.
  static std::optional<OutsideFile> open(const QString& path, Error* error = nullptr,
                                         qint64 maxBytes = kNoSizeBound);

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

// Whether path (links followed) is a regular file, asked without opening it:
// for a quick look, such as whether a medium is there. A reader still opens
// with OutsideFile, as the file may change after the look.
bool isRegularFileAt(const QString& path);

}  // namespace platform
