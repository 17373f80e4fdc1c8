#pragma once
// Helpers the photo and soundtrack records share for their save records and
// their secure coding. Internal to the records; nothing else includes it.
#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <optional>

#include "platform/archive/archive_value.h"

// The platform's "{width, height}" text of a size, in the C locale.
QString QVSStringFromSize(QSizeF size);
// The first two numbers of the text as width and height; 0 for what is missing.
QSizeF QVSSizeFromString(const QString& text);

// A media path stored in a package's save record, re-rooted at the package
// the record was read from: the part from the package's own "Resources/" on,
// appended to the package path. That is the one right after the package's
// path when the record was written there; for a package moved since, the
// first "Resources/" on the path under which the medium is on disk in the
// package now, or else the last. Empty when the stored path has no
// "Resources/" or when, once cleaned, it would leave the package's
// "Resources/" folder.
QString QVSRerootedResourcePath(const QString& storedPath, const QString& packagePath);

// The platform's "absolute URL text" of a file path ("file:///..." with
// percent-encoding).
QString QVSFileURLText(const QString& path);

// The value under key, or a null value; a reference into the dictionary, so
// typed reads (string(), data()...) stay valid while the dictionary lives.
const platform::ArchiveValue& QVSRecordValue(const platform::ArchiveDictionary& fields, const QString& key);

// A save record: the record's fields, with the version every record carries,
// as a keyed archive; empty (and logged) when it cannot be written.
QByteArray QVSSaveRecordData(platform::ArchiveDictionary fields);

// The fields of a save record read from the package at saveLocation, when
// the data decodes to a dictionary of version "1.0" whose path under pathKey
// re-roots inside the package; that path goes to *path. Nothing otherwise.
std::optional<platform::ArchiveDictionary> QVSOpenSaveRecord(const QByteArray& data,
                                                             const QString& pathKey,
                                                             const QString& saveLocation,
                                                             QString* path);

// Whether this version understands the save record at all: the data decodes
// to a dictionary of version "1.0" whose pathKey holds a path with
// "Resources/" in it. A record that fails this was written by another
// version or damaged, and its project keeps it as it is; one that passes may
// still be refused by QVSOpenSaveRecord (its path leads out of the package).
bool QVSSaveRecordIsUnderstood(const QByteArray& data, const QString& pathKey);
