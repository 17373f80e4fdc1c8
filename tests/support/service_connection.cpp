#include "tests/support/service_connection.h"

namespace servicetest {

platform::ArchiveValue photoObject(const QString& path) {
  return platform::ArchiveObject{QStringLiteral("QVSPhoto"),
                                 {{QStringLiteral("photoURL"), platform::createBookmark(path)}}};
}

platform::ArchiveValue soundtrackObject(const QString& path) {
  return platform::ArchiveObject{QStringLiteral("QVSSoundtrack"),
                                 {{QStringLiteral("soundtrackURL"), platform::createBookmark(path)},
                                  {QStringLiteral("selection"), QStringLiteral("{0.000000, 0.000000}")},
                                  {QStringLiteral("originalPath"), path}}};
}

}  // namespace servicetest
