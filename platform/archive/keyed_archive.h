#pragma once
// Keyed archives in the desktop platform's file format: binary property lists
// in the keyed archiver's object-graph shape ("$archiver", "$version",
// "$top", "$objects"), written and read through libplist.
//
// Decoding is for outside input (project packages come from anywhere): it
// accepts only the classes the caller allows, bounds the input size, the
// number of objects and references and the nesting depth before the file is
// parsed, checks every object reference and refuses cycles. The same archive
// as an XML property list (a standard tool's conversion) reads alike, under
// the same bounds.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

#include "platform/archive/archive_value.h"
#include "platform/core/error.h"

namespace platform {

// Which classes an unarchiving may meet. The plain kinds are named by the
// archiver's class names' immutable form ("NSDictionary", "NSArray",
// "NSString", "NSNumber", "NSData", "NSDate", "NSColor"); record classes by
// their own names ("QVSPhoto", "QVSSoundtrack").
struct ArchiveAllowedClasses {
  QSet<QString> classNames;
  // The most entries an array may hold (-1: no bound of its own): an archive
  // that lists more is refused before the file is parsed. It bounds the file
  // as a whole too: every container in it but the object table holds at
  // most as many, and the table a few objects per entry, so that what an
  // archive costs to read is what the caller would accept.
  qsizetype maxArrayEntries = -1;

  // Dictionary, array, string, number, data, date and colour: what records hold.
  static ArchiveAllowedClasses plainValues();
  ArchiveAllowedClasses with(const QString& className) const;
};

// The root value as a keyed archive (root under "$top" key "root").
[[nodiscard]] QByteArray archivedData(const ArchiveValue& root, Error* error = nullptr);

// The error code of an archive refused for an array longer than
// maxArrayEntries, or for more objects or references than that bound allows.
inline constexpr int kArchiveTooManyEntries = 6;

// The root value of a keyed archive, or nothing with the error set.
[[nodiscard]] std::optional<ArchiveValue> unarchivedValue(const QByteArray& data,
                                                          const ArchiveAllowedClasses& allowed,
                                                          Error* error = nullptr);

}  // namespace platform
