/*
 * Every log line goes to stderr under one process-wide mutex, and while at least one LogCapture is
 * alive it is also appended to a shared buffer. The first capture to start clears that buffer, so
 * nested captures share what the outermost one began collecting. logFunctionName turns a lambda's
 * __PRETTY_FUNCTION__ into the bare name of its enclosing function.
 */
#include "platform/log/log.h"

#include <QMutex>
#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

struct Sink {
  QMutex mutex;
  int captures = 0;
  QStringList lines;
  QStringList texts;
};

Sink& sink() {
  static Sink s;
  return s;
}

}  // namespace

QString logFunctionName(const char* function, const char* signature) {
  const QString name = QString::fromUtf8(function);
  if (name != QLatin1String("operator()") || !signature) return name;
  QString text = QString::fromUtf8(signature);
  const qsizetype lambda = text.indexOf(QLatin1String("::<lambda"));
  if (lambda < 0) return name;  // a function object's own call operator
  text.truncate(lambda);
  // Drop the enclosing function's parameter list (and any qualifiers after
  // it): walk back from its closing parenthesis to the matching opening one.
  qsizetype close = text.lastIndexOf(QLatin1Char(')'));
  if (close < 0) return name;
  int depth = 0;
  qsizetype open = -1;
  // Example: "void A::run(int)::<lambda()>" is cut to "void A::run(int)"; walking back from the
  // last ')' finds its '(' at depth zero, which leaves "void A::run".
  for (qsizetype i = close; i >= 0; --i) {
    if (text[i] == QLatin1Char(')')) ++depth;
    else if (text[i] == QLatin1Char('(') && --depth == 0) {
      open = i;
      break;
    }
  }
  // An opening parenthesis at index 0 would leave no name before it.
  if (open <= 0) return name;
  text.truncate(open);
  // "R ns::Class::method" or "ns::Class::method<T>": the last scope's name.
  if (text.endsWith(QLatin1Char('>'))) {
    depth = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
      if (text[i] == QLatin1Char('>')) ++depth;
      else if (text[i] == QLatin1Char('<') && --depth == 0) {
        text.truncate(i);
        break;
      }
    }
  }
  const qsizetype scope = text.lastIndexOf(QLatin1String("::"));
  const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
  // The name starts after whichever comes later, the last "::" or the last space, so "void A::run"
  // gives "run".
  const qsizetype start = std::max(scope >= 0 ? scope + 2 : 0, space + 1);
  const QString enclosing = text.mid(start).trimmed();
  return enclosing.isEmpty() ? name : enclosing;
}

void logLine(const char* function, const char* signature, const QString& text) {
  // The resolved name is re-encoded to UTF-8 and handed to the two-argument overload, which
  // formats and stores the line.
  logLine(logFunctionName(function, signature).toUtf8().constData(), text);
}

void logLine(const char* function, const QString& text) {
  const QString line = QStringLiteral("%1 - %2").arg(QString::fromUtf8(function), text);
  Sink& s = sink();
  QMutexLocker lock(&s.mutex);
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  if (s.captures > 0) {
    s.lines << line;
    s.texts << text;
  }
}

LogCapture::LogCapture() {
  QMutexLocker lock(&sink().mutex);
  if (sink().captures++ == 0) {
    sink().lines.clear();
    sink().texts.clear();
  }
}

LogCapture::~LogCapture() {
  QMutexLocker lock(&sink().mutex);
  --sink().captures;
}

QStringList LogCapture::lines() const {
  QMutexLocker lock(&sink().mutex);
  return sink().lines;
}

QStringList LogCapture::texts() const {
  QMutexLocker lock(&sink().mutex);
  return sink().texts;
}

// Searches a copy taken under the lock, so the search itself runs unlocked.
bool LogCapture::containsText(const QString& needle) const {
  for (const QString& t : texts())
    if (t.contains(needle)) return true;
  return false;
}

}  // namespace platform
