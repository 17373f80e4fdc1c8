#pragma once
// Private to the QVSAudioWaveImage sources: how results reach the main thread.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <utility>

namespace qvsaudiowave {

// The application object carries a result to the main thread, and there the
// caller's context object, when one was given, must still be alive (it may
// die on the main thread while the work runs elsewhere).
struct Delivery {
  QPointer<QObject> context;
  bool hasContext = false;
  explicit Delivery(QObject* c = nullptr) : context(c), hasContext(c != nullptr) {}

  template <typename Fn>
  void post(Fn fn) const {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [to = *this, fn = std::move(fn)]() mutable {
          if (to.hasContext && !to.context) return;
          fn();
        },
        Qt::QueuedConnection);
  }
};

}  // namespace qvsaudiowave
