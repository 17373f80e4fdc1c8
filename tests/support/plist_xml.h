#pragma once
// A property list in the XML form, converted from the binary one as a
// standard tool converts it: here by Python's plistlib, references written as
// the property-list tools write them ({"CF$UID": n}).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "tests/support/test_environment.h"

namespace testenv {

// Writes the property list at `in` in the XML form to `out` (which may be
// `in`); a failure of the test when python3 fails.
inline void plistToXml(const QString& in, const QString& out) {
  static const char* script = R"(import plistlib, sys
def xml(v):
    if isinstance(v, plistlib.UID): return {'CF$UID': v.data}
    if isinstance(v, dict): return {k: xml(x) for k, x in v.items()}
    if isinstance(v, list): return [xml(x) for x in v]
    return v
d = plistlib.load(open(sys.argv[1], 'rb'))
plistlib.dump(xml(d), open(sys.argv[2], 'wb'), fmt=plistlib.FMT_XML)
)";
  QByteArray err;
  EXPECT_EQ(run(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), in, out}, nullptr, &err,
                120000),
            0)
      << err.toStdString();
}

}  // namespace testenv
