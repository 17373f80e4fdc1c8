#include "platform/log/log.h"

#include <QMutex>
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

bool LogCapture::containsText(const QString& needle) const {
  for (const QString& t : texts())
    if (t.contains(needle)) return true;
  return false;
}

}  // namespace platform
