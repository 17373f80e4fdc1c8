#pragma once
// Diagnostics in the form "%s - %s": the function, then the text. They go to
// stderr; tests capture them with LogCapture.
#include <QString>
#include <QStringList>

namespace platform {

void logLine(const char* function, const QString& text);

// While alive, every log line of every thread is also collected here.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const;           // whole lines, "function - text"
  QStringList texts() const;           // only the text part
  bool containsText(const QString& needle) const;
};

}  // namespace platform

#define QVS_LOG(text) ::platform::logLine(__func__, (text))
