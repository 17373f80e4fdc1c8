#include "platform/power/idle_sleep_assertion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <fcntl.h>
#include <unistd.h>

#include "platform/log/log.h"

namespace platform {

bool IdleSleepAssertion::create(const QString& who, const QString& why) {
  release();
  // A connection of our own, so a missing bus costs one quick failure and
  // never a wait on the process-wide default connection.
  const QString name = QStringLiteral("vimmerly-idle-sleep-%1").arg(quintptr(this));
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
  if (!bus.isConnected()) {
    QVS_LOG(QStringLiteral("no system bus, idle sleep is not inhibited (%1)").arg(bus.lastError().message()));
    QDBusConnection::disconnectFromBus(name);
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("idle") << who << why << QStringLiteral("block");
  QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 5000);
  if (!reply.isValid() || !reply.value().isValid()) {
    QVS_LOG(QStringLiteral("logind refused the idle inhibitor, idle sleep is not inhibited (%1)")
                .arg(reply.error().message()));
    QDBusConnection::disconnectFromBus(name);
    return false;
  }
  // The lock lasts while a descriptor of it is open; keep our own copy.
  fd_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  QDBusConnection::disconnectFromBus(name);
  if (fd_ < 0) {
    QVS_LOG(QStringLiteral("cannot keep the idle inhibitor's descriptor"));
    return false;
  }
  QVS_LOG(QStringLiteral("idle sleep inhibited: %1").arg(why));
  return true;
}

void IdleSleepAssertion::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  QVS_LOG(QStringLiteral("idle sleep allowed again"));
}

}  // namespace platform
