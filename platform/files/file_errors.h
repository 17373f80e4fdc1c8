#pragma once
// What went wrong with a file, in words a user can act on: what could not be
// done, to which file, and the system's reason ("there is no space left on
// the disk", "the disk is read-only", "permission was denied"), never a bare
// "Unknown error". And the few file operations whose failures must say so:
// making folders and copying, where Qt's own calls keep the reason to
// themselves.
//
// Threads: any.
#include <QString>

#include "platform/core/error.h"

namespace platform {

enum class FileAction {
  Open,        // a file to read
  Read,
  Write,
  Create,      // a new file
  MakeFolder,
  Copy,        // path copied to other
  Move,        // path moved to other
  Remove,
};

// The system's reason for errno value err, in the user's language.
QString fileErrorReason(int err);

// One sentence: the action, the file (and the target of a copy or move),
// and the reason. "“photo.jpg” could not be copied to “/media/stick/Trip.vimmerly/…”:
// there is no space left on the disk."
QString fileErrorText(FileAction action, const QString& path, int err, const QString& other = {});

// The error value of such a failure: domain "file", code err.
Error fileError(FileAction action, const QString& path, int err, const QString& other = {});

// Makes the folder and any missing folders above it. True when a folder is
// there afterwards; otherwise false with the reason of the first folder that
// could not be made (or of the file that stands in its way).
[[nodiscard]] bool makeFolders(const QString& path, Error* error = nullptr);

}  // namespace platform
