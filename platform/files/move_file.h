#pragma once
// Moving a file to a new name without ever replacing what is there: a rename
// within one file system, else a copy into a newly created file followed by
// the removal of the original (the copy is removed again if it fails).
#include <QString>

#include "platform/core/error.h"
#include "platform/files/file_errors.h"

namespace platform {

// Fails (false, error set) when something exists at to, when from cannot be
// read or when to cannot be written; from is left in place on every failure.
[[nodiscard]] bool moveFileWithoutReplacing(const QString& from, const QString& to,
                                            Error* error = nullptr);

// Copies from into a new file at to (never over an existing one), with the
// original's permissions and, with keepTimes, its modification time. On a
// failure the partial copy is removed and the error names the file and the
// system's reason (a full disk, a read-only disk, no permission).
// syncToDisk waits until the copy is on the disk. The original is a file
// from outside (platform/files/outside_file.h): one that is no regular file
// (a pipe, a device, a socket) is refused at once and nothing is copied.
[[nodiscard]] bool copyFileWithoutReplacing(const QString& from, const QString& to, Error* error = nullptr,
                                            bool keepTimes = false, bool syncToDisk = false);

// The same into a new file called name (one name, no '/') of the folder open
// as the descriptor folder: the copy lands in that very folder wherever it
// is now, even when it was moved or renamed meanwhile, and never through a
// link at name.
[[nodiscard]] bool copyFileIntoFolder(const QString& from, int folder, const QString& name, Error* error = nullptr,
                                      bool keepTimes = false);

}  // namespace platform
