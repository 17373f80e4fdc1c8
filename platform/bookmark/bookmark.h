#pragma once
// Bookmark data: a small archive of a file's absolute path, device and inode.
// Resolving answers the path while something exists there; the bookmark is
// stale when the file at the path is another one (another inode) than the
// one bookmarked. There is no sandbox here, so access needs no scope.
#include <QByteArray>
#include <QString>

#include "platform/core/error.h"

namespace platform {

// Fails (empty data, error set) when nothing exists at the path.
[[nodiscard]] QByteArray createBookmark(const QString& path, Error* error = nullptr);

// Answers the bookmarked path, or an empty string with the error set when the
// data is no bookmark or nothing exists at its path any more.
[[nodiscard]] QString resolveBookmark(const QByteArray& data, bool* isStale = nullptr,
                                      Error* error = nullptr);

}  // namespace platform
