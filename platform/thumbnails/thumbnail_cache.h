#pragma once
// The shared thumbnail cache of the desktop ($XDG_CACHE_HOME/thumbnails),
// written the way file managers look it up: one PNG a file and a size,
// named after the MD5 of the file's URI, carrying the URI and the file's
// modification time in tEXt chunks ("Thumb::URI", "Thumb::MTime"). A reader
// trusts an entry only while both still match the file.
//
// File managers run no thumbnailer for folders, and a project package is a
// folder, so the application stores the package's thumbnail here itself after
// each save.
//
// Safe from any thread; every call works on files only.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include "platform/core/error.h"

namespace platform {

// The cache's size folders and the longest side of their thumbnails.
struct ThumbnailFlavor {
  const char* folder;
  int size;
};
inline constexpr ThumbnailFlavor kThumbnailNormal{"normal", 128};
inline constexpr ThumbnailFlavor kThumbnailLarge{"large", 256};

// The file's URI as the desktop's file managers spell it (absolute, cleaned
// path; links not resolved; the same escaping as GLib's file URIs).
QString thumbnailURIForFile(const QString& path);
// <cache>/thumbnails/<folder>/<md5 of the URI>.png
QString thumbnailCachePath(const QString& path, const ThumbnailFlavor& flavor);

// PNG data of the image with the given tEXt chunks, in order, right after
// the header. Keys and values are Latin-1 (URIs are plain ASCII). Empty on
// failure.
using PngTextChunks = QList<QPair<QByteArray, QByteArray>>;
QByteArray pngWithTextChunks(const QImage& image, const PngTextChunks& texts);

// The picture of the regular file at relativePath below folder, opened one
// component at a time without following a symbolic link, so nothing outside
// the folder is read; at most 64 MiB of data and 100 megapixels are decoded.
// Null, error set, for a link, a device, a pipe, a missing, oversized or
// undecodable file.
[[nodiscard]] QImage readImageNoFollow(const QString& folder, const QString& relativePath, Error* error = nullptr);

// Writes data through a new temporary file in the same folder, renamed over
// the target only when complete, so a reader never sees half a file. The
// file gets the given mode. Not synced to disk: thumbnails are made again
// when lost, and a save should not wait for the disk on their account.
[[nodiscard]] bool writeFileReplacingAtomically(const QString& path, const QByteArray& data, int mode,
                                                Error* error = nullptr);

// Stores the image, scaled to fit (never enlarged), as the normal and the
// large thumbnail of the file at path, keyed to the file's URI and current
// modification time; mimeType, when given, goes in as "Thumb::Mimetype".
// Call it after the file is complete: a later change to the file makes the
// entry stale. Folders are created with mode 0700, entries with 0600. A
// failure is logged; nothing depends on the cache, so callers may ignore it.
[[nodiscard]] bool storeThumbnailForFile(const QString& path, const QImage& image, const QString& mimeType = {},
                           Error* error = nullptr);
// The same with the picture read from an image file (readImageNoFollow).
[[nodiscard]] bool storeThumbnailFromImageFile(const QString& path, const QString& imageFile,
                                 const QString& mimeType = {}, Error* error = nullptr);

}  // namespace platform
