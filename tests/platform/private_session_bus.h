#pragma once
// A session bus of the test's own: a real dbus-daemon started for the test
// and stopped with it, and connections to it by name.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>

namespace testenv {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    daemon_.start();
    if (daemon_.waitForStarted(testenv::kEventWait) && daemon_.waitForReadyRead(testenv::kEventWait))
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    EXPECT_FALSE(address_.isEmpty()) << "dbus-daemon did not start";
  }
  ~PrivateSessionBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }
  QString address() const { return address_; }
  // A new connection to the bus, by a name unique in this process.
  QDBusConnection connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace testenv
