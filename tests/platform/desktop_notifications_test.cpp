// Notifications over a real bus: a notification server of the test's own on
// a private session bus sees what is posted, and its activations come back
// only for the ids this process posted.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include "platform/notifications/desktop_notifications.h"
#include "tests/platform/private_session_bus.h"

namespace {

// Stands in for the desktop's notification server.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  // Registers this object at the standard notifications path and takes the well-known service name
  // on its own connection, so the client's calls reach these slots; EXPECT rather than ASSERT lets
  // the test go on and report later failures too.
  explicit FakeNotificationServer(QDBusConnection bus) : bus_(bus) {
    EXPECT_TRUE(bus_.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots));
    EXPECT_TRUE(bus_.registerService("org.freedesktop.Notifications"));
  }
  struct Posted {
    QString summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  QList<Posted> posted;
  // Ids passed to CloseNotification, in call order; the removal check below waits for exactly one
  // entry.
  QList<uint> closed;

  // Emits ActionInvoked from the server's path and interface with the given id and action key, the
  // way a desktop server reports a click; the signal goes out on the bus for any listener, so the
  // client must filter the ids itself.
  void invoke(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "ActionInvoked");
    signal << id << action;
    bus_.send(signal);
  }

 public slots:
  // The unnamed parameters are, in order, the application name, the id to replace, the icon and
  // the timeout. Ids are 100 plus the count posted so far, so the first post gets 101 and the next
  // 102.
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int) {
    posted << Posted{summary, body, actions, hints};
    return uint(100 + posted.size());
  }
  void CloseNotification(uint id) { closed << id; }
  QStringList GetCapabilities() { return {"actions", "body"}; }

 private:
  QDBusConnection bus_;
};

TEST(DesktopNotifications, PostsAndActsOnlyOnItsOwnIds) {
  testenv::PrivateSessionBus bus;
  FakeNotificationServer server(bus.connect("server"));
  platform::DesktopNotifications notifications(bus.connect("client"));
  QSignalSpy posted(&notifications, &platform::DesktopNotifications::posted);
  QSignalSpy activated(&notifications, &platform::DesktopNotifications::activated);

  platform::DesktopNotifications::Notification n;
  n.title = "Your movie is ready";
  n.informativeText = "“Trip.mov” has been created.";
  n.actionButtonTitle = "Show in Folder";
  n.userInfo = {{"videoPath", "/home/me/Videos/Vimmerly/Trip.mov"}};
  notifications.post(n);
  // The posted signal's first argument is the id the client recorded, which every case below is
  // keyed on.
  ASSERT_TRUE(posted.wait(5000));
  const uint id = posted.at(0).at(0).toUInt();
  ASSERT_EQ(server.posted.size(), 1);
  EXPECT_EQ(server.posted[0].summary, n.title);
  EXPECT_EQ(server.posted[0].body, n.informativeText);
  // The default action and the one button, by key and title.
  EXPECT_EQ(server.posted[0].actions, (QStringList{"default", "", "show-in-folder", "Show in Folder"}));
  EXPECT_EQ(notifications.deliveredIds(), QList<uint>{id});

  struct Case {
    uint id;
    const char* action;
    bool acted;
    platform::DesktopNotifications::Activation how;
  };
  // In order: an id this client never posted, a key it never offered, the button's key and the
  // default action; each expects no activation or the given kind.
  const Case cases[] = {
      {id + 7, "default", false, {}},  // someone else's notification
      {id, "unknown-action", false, {}},
      {id, "show-in-folder", true, platform::DesktopNotifications::Activation::ActionButton},
      {id, "default", true, platform::DesktopNotifications::Activation::Default},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.action);
    // Cleared before each invoke so an activation from an earlier case cannot be counted for this
    // one.
    activated.clear();
    server.invoke(c.id, c.action);
    if (c.acted) {
      ASSERT_TRUE(activated.wait(5000));
      EXPECT_EQ(activated.at(0).at(0).toUInt(), id);
      EXPECT_EQ(activated.at(0).at(1).toMap().value("videoPath").toString(), "/home/me/Videos/Vimmerly/Trip.mov");
      EXPECT_EQ(activated.at(0).at(2).value<platform::DesktopNotifications::Activation>(), c.how);
    } else {
      // Absence can only be waited out: 300 ms with no activation is taken as none.
      EXPECT_FALSE(activated.wait(300));
    }
  }

  // Removed: withdrawn from the server and no longer acted on.
  notifications.remove(id);
  // Removal reaches the server asynchronously, so this polls until the close for this id has
  // arrived.
  ASSERT_TRUE(testenv::waitUntil([&] { return server.closed == QList<uint>{id}; }));
  activated.clear();
  server.invoke(id, "default");
  EXPECT_FALSE(activated.wait(300));
}

TEST(DesktopNotifications, WithoutAServerNothingHappensButALogLine) {
  testenv::PrivateSessionBus bus;  // a bus with no notification server on it
  platform::DesktopNotifications notifications(bus.connect("lonely"));
  QSignalSpy failed(&notifications, &platform::DesktopNotifications::failed);
  // With nothing owning the notifications name, the call fails on the bus and failed is emitted
  // within the wait.
  notifications.post({"Title", "Text", "Button", {}});
  ASSERT_TRUE(failed.wait(5000));
  EXPECT_TRUE(notifications.deliveredIds().isEmpty());

  platform::DesktopNotifications noBus(QDBusConnection(QStringLiteral("never-connected")));
  QSignalSpy noBusFailed(&noBus, &platform::DesktopNotifications::failed);
  noBus.post({"Title", "Text", "", {}});
  // Counted without waiting: on a connection that never connected, failed is emitted during post
  // itself.
  EXPECT_EQ(noBusFailed.count(), 1);
}

}  // namespace

#include "desktop_notifications_test.moc"
