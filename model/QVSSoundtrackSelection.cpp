#include "model/QVSSoundtrackSelection.h"

#include <cstdlib>

bool QVSSoundtrackSelection::isNone() const { return *this == QVSSoundtrackSelectionNone; }

bool QVSSoundtrackSelection::isWholeTrack() const {
  return *this == QVSSoundtrackSelectionWholeTrack;
}

QString QVSStringFromSoundtrackSelection(const QVSSoundtrackSelection& selection) {
  // QString::asprintf formats in the C locale, never the user's.
  return QString::asprintf("{%f, %f}", selection.start, selection.end);
}

namespace {

// Like the platform's string-to-double: leading white space skipped, the
// leading number read, 0 when there is none. strtod_l would follow the C
// locale too, but QByteArray's parser is locale-free already.
double leadingDouble(const QString& text) {
  const QByteArray bytes = text.trimmed().toLatin1();
  qsizetype n = 0;
  // Find the longest prefix that parses as a number.
  double value = 0;
  for (qsizetype len = bytes.size(); len > 0; --len) {
    bool ok = false;
    const double v = bytes.left(len).toDouble(&ok);
    if (ok) {
      value = v;
      n = len;
      break;
    }
  }
  return n > 0 ? value : 0;
}

}  // namespace

QVSSoundtrackSelection QVSSoundtrackSelectionFromString(const QString& text) {
  if (text.size() < 6 || !text.contains('{') || !text.contains('}') || !text.contains(QStringLiteral(", ")))
    return QVSSoundtrackSelectionNone;
  QString body = text;
  while (!body.isEmpty() && (body.front() == '{' || body.front() == '}')) body.remove(0, 1);
  while (!body.isEmpty() && (body.back() == '{' || body.back() == '}')) body.chop(1);
  const qsizetype comma = body.indexOf(QStringLiteral(", "));
  if (comma < 0) return QVSSoundtrackSelectionNone;
  const QString startText = body.left(comma);
  const QString endText = body.mid(comma + 2);
  if (startText.isEmpty() || endText.isEmpty()) return QVSSoundtrackSelectionNone;
  const double start = leadingDouble(startText);
  const double end = leadingDouble(endText);
  if (start == -51919.0 && end == -51919.0) return QVSSoundtrackSelectionWholeTrack;
  return QVSSoundtrackSelection{start, end, end - start};
}
