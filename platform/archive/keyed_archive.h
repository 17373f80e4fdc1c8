#pragma once
// Keyed archives in the desktop platform's file format: binary property lists
// in the keyed archiver's object-graph shape ("$archiver", "$version",
// "$top", "$objects"), written and read through libplist.
//
// Decoding is for outside input (project packages come from anywhere): it
// accepts only the classes the caller allows, bounds the input size and the
// nesting depth, checks every object reference and refuses cycles.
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
  // that lists more is refused before its entries are decoded.
  qsizetype maxArrayEntries = -1;

  // Dictionary, array, string, number, data, date and colour: what records hold.
  static ArchiveAllowedClasses plainValues();
  ArchiveAllowedClasses with(const QString& className) const;
};

// The root value as a keyed archive (root under "$top" key "root").
[[nodiscard]] QByteArray archivedData(const ArchiveValue& root, Error* error = nullptr);

// The error code of an archive refused for an array longer than
// maxArrayEntries.
inline constexpr int kArchiveTooManyEntries = 6;

// The root value of a keyed archive, or nothing with the error set.
[[nodiscard]] std::optional<ArchiveValue> unarchivedValue(const QByteArray& data,
                                                          const ArchiveAllowedClasses& allowed,
                                                          Error* error = nullptr);

}  // namespace platform
