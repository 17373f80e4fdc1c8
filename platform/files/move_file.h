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
// syncToDisk waits until the copy is on the disk.
[[nodiscard]] bool copyFileWithoutReplacing(const QString& from, const QString& to, Error* error = nullptr,
                                            bool keepTimes = false, bool syncToDisk = false);

}  // namespace platform
