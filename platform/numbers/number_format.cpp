#include "platform/numbers/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace platform {
namespace {

// std::to_chars and std::from_chars never consult the locale.
QString specialValue(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// Latin-1 copy of the text without surrounding white space; empty when the
// text holds anything beyond Latin-1.
std::string trimmedLatin1(QStringView text) {
  const QStringView t = text.trimmed();
  std::string out;
  out.reserve(size_t(t.size()));
  for (QChar c : t) {
    if (c.unicode() > 0x7f) return {};
    out.push_back(char(c.unicode()));
  }
  return out;
}

// Drops one leading '+' (from_chars knows only '-'); false when no number
// can follow.
bool stripPlus(std::string* s) {
  if (!s->empty() && s->front() == '+') {
    s->erase(0, 1);
    if (!s->empty() && (s->front() == '-' || s->front() == '+')) return false;
  }
  return !s->empty();
}

}  // namespace

QString formatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return specialValue(value);
  decimals = std::clamp(decimals, 0, 60);
  char buffer[400];  // the largest double in fixed notation with 60 decimals fits
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return QString::fromLatin1(buffer, r.ptr - buffer);
}

QString formatShortest(double value) {
  if (!std::isfinite(value)) return specialValue(value);
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, r.ptr - buffer);
}

QString formatInteger(qint64 value) { return QString::number(value); }

bool parseDouble(QStringView text, double* value) {
  std::string s = trimmedLatin1(text);
  if (!stripPlus(&s)) return false;
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  *value = v;
  return true;
}

bool parseInteger(QStringView text, qint64* value) {
  std::string s = trimmedLatin1(text);
  if (!stripPlus(&s)) return false;
  long long v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  *value = v;
  return true;
}

double leadingDoubleValue(QStringView text) {
  qsizetype start = 0;
  while (start < text.size() && text[start].isSpace()) ++start;
  std::string s;
  for (qsizetype i = start; i < text.size() && i - start < 512; ++i) {
    const QChar c = text[i];
    if (c.unicode() > 0x7f) break;
    s.push_back(char(c.unicode()));
  }
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() ? v : 0.0;
}

}  // namespace platform
