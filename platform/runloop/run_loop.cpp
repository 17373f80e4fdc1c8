#include "platform/runloop/run_loop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cmath>

namespace platform {
namespace {

std::atomic<int> beepCount{0};

QMutex& handlerMutex() {
  static QMutex m;
  return m;
}
std::function<void()>& beepHandler() {
  static std::function<void()> h;
  return h;
}

QObject* contextOrMain(QObject* context) { return context ? context : mainThreadContext(); }

}  // namespace

void beep() {
  ++beepCount;
  std::function<void()> handler;
  {
    QMutexLocker lock(&handlerMutex());
    handler = beepHandler();
  }
  if (!handler) return;
  // Sounds belong to the main thread.
  if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
    runOnMainThread(handler);
  else
    handler();
}

void setBeepHandler(std::function<void()> handler) {
  QMutexLocker lock(&handlerMutex());
  beepHandler() = std::move(handler);
}

int beepCountForTesting() { return beepCount.load(); }
void resetBeepCountForTesting() { beepCount = 0; }

QObject* mainThreadContext() { return QCoreApplication::instance(); }

void runOnMainThread(std::function<void()> fn, QObject* context) {
  QObject* target = contextOrMain(context);
  if (!target || !fn) return;
  QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

void runOnMainThreadAndWait(std::function<void()> fn) {
  QObject* target = mainThreadContext();
  if (!target || !fn) return;
  if (QThread::currentThread() == target->thread())
    fn();
  else
    QMetaObject::invokeMethod(target, std::move(fn), Qt::BlockingQueuedConnection);
}

void runAfterDelay(double seconds, std::function<void()> fn, QObject* context) {
  QObject* target = contextOrMain(context);
  if (!target || !fn) return;
  const int ms = seconds > 0 ? int(std::lround(seconds * 1000.0)) : 0;
  // The timer must start in the context's thread; from another thread hop
  // there first. The guard drops the call when the context dies meanwhile.
  if (QThread::currentThread() == target->thread()) {
    QTimer::singleShot(ms, target, std::move(fn));
    return;
  }
  QPointer<QObject> guard(target);
  QMetaObject::invokeMethod(
      target,
      [guard, ms, fn = std::move(fn)]() mutable {
        if (guard) QTimer::singleShot(ms, guard.data(), std::move(fn));
      },
      Qt::QueuedConnection);
}

}  // namespace platform
