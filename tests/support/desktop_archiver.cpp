/*
 * Runs python3 -c with a prologue that puts this source tree's tests/support on sys.path and
 * imports archive, followed by the script, so `args` arrive in sys.argv after "-c". A nonzero exit
 * fails the test and prints stderr; stdout is answered either way.
 */
#include "tests/support/desktop_archiver.h"

#include <gtest/gtest.h>

#include "tests/support/test_environment.h"

namespace testenv {

QByteArray runArchiverScript(const QString& script, const QStringList& args) {
  const QString prologue = QStringLiteral("import sys\nsys.path.insert(0, %1)\nfrom desktop_archiver import archive\n")
                               .arg(QStringLiteral("'" VIMMERLY_SOURCE_DIR "/tests/support'"));
  QByteArray out, err;
  const int rc = run(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), prologue + script} + args, &out,
                     &err, 60000);
  EXPECT_EQ(rc, 0) << err.toStdString();
  return out;
}

}  // namespace testenv
