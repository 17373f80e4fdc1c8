#include "model/QVSSoundtrackSelection.h"

#include <cmath>

#include "platform/numbers/number_format.h"

bool QVSSoundtrackSelection::isNone() const { return *this == QVSSoundtrackSelectionNone; }

bool QVSSoundtrackSelection::isWholeTrack() const {
  return *this == QVSSoundtrackSelectionWholeTrack;
}

QString QVSStringFromSoundtrackSelection(const QVSSoundtrackSelection& selection) {
  // "{%f, %f}" in the C locale, never the user's.
  return QLatin1Char('{') + platform::formatFixed(selection.start) + QStringLiteral(", ") +
         platform::formatFixed(selection.end) + QLatin1Char('}');
}

namespace {

// Like the platform's string-to-double (leading white space skipped, the
// leading number read, 0 when there is none), locale-free. "nan", "inf" and
// numbers beyond a double are no number for a selection: the text comes from
// packages and the service connection, and such a range would play forever.
double leadingDouble(const QString& text) {
  const double value = platform::leadingDoubleValue(text);
  return std::isfinite(value) ? value : 0;
}

}  // namespace

QVSSoundtrackSelection QVSSoundtrackSelectionFromString(const QString& text) {
  if (text.size() < 6 || !text.contains('{') || !text.contains('}') || !text.contains(QStringLiteral(", ")))
    return QVSSoundtrackSelectionNone;
  auto isBrace = [](QChar c) { return c == '{' || c == '}'; };
  qsizetype first = 0, last = text.size();
  while (first < last && isBrace(text.at(first))) ++first;
  while (last > first && isBrace(text.at(last - 1))) --last;
  const QString body = text.mid(first, last - first);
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
