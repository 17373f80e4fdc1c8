#pragma once
// Diagnostics in the form "%s - %s": the function, then the text. They go to
// stderr; tests capture them with LogCapture.
#include <QString>
#include <QStringList>

namespace platform {

void logLine(const char* function, const QString& text);

// The name a log line is filed under: `function` (the caller's __func__),
// except inside a lambda, where __func__ is only "operator()": there the
// enclosing function's name is read from `signature` (the caller's
// __PRETTY_FUNCTION__, "R Class::method(Args)::<lambda(...)>").
QString logFunctionName(const char* function, const char* signature);
void logLine(const char* function, const char* signature, const QString& text);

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

#define QVS_LOG(text) ::platform::logLine(__func__, __PRETTY_FUNCTION__, (text))
