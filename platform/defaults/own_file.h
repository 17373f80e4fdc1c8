#pragma once
// The application's own files, read at every launch: its settings and its
// window state. They are opened as any file from outside is (OutsideFile:
// without blocking, regular files only, within a bound): one that is no
// regular file (a named pipe would hold the launch for ever, a device would
// never end) is set aside under a new name beside it and logged, so that
// the application starts with defaults, now and at every later launch, and
// the user still finds what stood there.
//
// Threads: any.
#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/core/error.h"

namespace platform {

// The whole file at path, at most maxBytes. Nothing (error set) when it is
// not there, cannot be read or is too large; one that is no regular file is
// set aside first.
std::optional<QByteArray> readOwnFile(const QString& path, qint64 maxBytes, Error* error = nullptr);

// Sets path aside when something that is no regular file stands there (a
// link is followed: what counts is what it leads to). True when path is
// now free for the application's own file, or holds a regular one.
bool setAsideUnlessRegularFile(const QString& path);

}  // namespace platform
