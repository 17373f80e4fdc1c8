// The one-instance channel and the address dispatcher.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QObject>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/instance/address_dispatcher.h"
#include "platform/instance/single_instance.h"

using platform::instance::Answer;
using platform::instance::Request;

TEST(SingleInstance, ArgumentsSplitIntoFilesAndAddresses) {
  const Request r = platform::instance::requestFromArguments(
      {"a.jpg", "../b.mp3", "/abs/Trip.vimmerly", "file:///x/y%20z.png",
       "qvstalloryflickrauth://done?oauth_token=1", "https://example.org/p"},
      "/home/u/pics");
  EXPECT_EQ(r.files, (QStringList{"/home/u/pics/a.jpg", "/home/u/b.mp3", "/abs/Trip.vimmerly", "/x/y z.png"}));
  EXPECT_EQ(r.addresses,
            (QStringList{"qvstalloryflickrauth://done?oauth_token=1", "https://example.org/p"}));
}

// A second process's request reaches the first one's handler, and its
// answer travels back; each answer code arrives as sent.
TEST(SingleInstance, RequestReachesTheRunningInstanceAndAnswers) {
  platform::instance::SingleInstance first(QStringLiteral("forwardtest"));
  ASSERT_TRUE(first.listen());
  platform::instance::SingleInstance second(QStringLiteral("forwardtest"));
  platform::Error error;
  EXPECT_FALSE(second.listen(&error));
  EXPECT_EQ(error.code, 2);

  Request received;
  Answer next = Answer::Accepted;
  first.setRequestHandler([&](const Request& r) {
    received = r;
    return next;
  });
  for (Answer sent : {Answer::Accepted, Answer::OpenedProject, Answer::RefusedBusy}) {
    next = sent;
    std::atomic<bool> done{false};
    bool forwarded = false;
    Answer answer = Answer::Failed;
    Request request{{"/p/a.jpg", "/p/b.mp3"}, {"qvstalloryflickrauth://x"}};
    std::thread client([&] {
      forwarded = platform::instance::forwardToRunningInstance(QStringLiteral("forwardtest"), request, &answer,
                                                               10000);
      done = true;
    });
    QTRY_VERIFY(done);
    client.join();
    EXPECT_TRUE(forwarded);
    EXPECT_EQ(answer, sent);
    EXPECT_EQ(received.files, request.files);
    EXPECT_EQ(received.addresses, request.addresses);
  }
}

TEST(SingleInstance, NoInstanceMeansNoForwardAndALeftoverSocketIsReplaced) {
  Answer answer;
  platform::Error error;
  EXPECT_FALSE(platform::instance::forwardToRunningInstance(QStringLiteral("nobody"), {}, &answer, 1000, &error));
  // What a crashed instance leaves behind.
  const QString path = platform::instance::socketPath(QStringLiteral("crashed"));
  ASSERT_FALSE(path.isEmpty());
  QFile leftover(path);
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  leftover.close();
  platform::instance::SingleInstance instance(QStringLiteral("crashed"));
  EXPECT_TRUE(instance.listen(&error)) << error.text().toStdString();
  // The socket lies in a folder only this user can enter.
  const auto perms = QFileInfo(QFileInfo(path).absolutePath()).permissions();
  EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther));
}

// A malformed or oversized request is answered Failed and never reaches the handler.
TEST(SingleInstance, MalformedRequestIsRefused) {
  platform::instance::SingleInstance instance(QStringLiteral("malformed"));
  ASSERT_TRUE(instance.listen());
  int calls = 0;
  instance.setRequestHandler([&](const Request&) {
    ++calls;
    return Answer::Accepted;
  });
  for (const QByteArray& payload : {QByteArray("\x00\x00\x00\x05[1,2]", 9), QByteArray("\x7f\xff\xff\xff{", 5)}) {
    std::atomic<bool> done{false};
    QByteArray reply;
    std::thread client([&] {
      QLocalSocket socket;
      socket.connectToServer(platform::instance::socketPath(QStringLiteral("malformed")));
      if (socket.waitForConnected(5000)) {
        socket.write(payload);
        socket.waitForBytesWritten(5000);
        while (socket.waitForReadyRead(5000)) reply += socket.readAll();
      }
      done = true;
    });
    QTRY_VERIFY(done);
    client.join();
    EXPECT_TRUE(reply.contains("\"answer\":3")) << reply.toStdString();
  }
  EXPECT_EQ(calls, 0);
}

// The handler installed last receives the address; removing it, or its
// owner going away, hands addresses back to the one before.
TEST(AddressDispatcher, NewestHandlerReceives) {
  auto& dispatcher = platform::instance::AddressDispatcher::shared();
  QStringList got;
  const int first = dispatcher.installHandler(nullptr, [&](const QUrl& u) { got << "first " + u.toString(); });
  auto owner = std::make_unique<QObject>();
  dispatcher.installHandler(owner.get(), [&](const QUrl& u) { got << "owned " + u.toString(); });
  const int last = dispatcher.installHandler(nullptr, [&](const QUrl& u) { got << "last " + u.toString(); });
  EXPECT_TRUE(dispatcher.dispatch(QUrl("x:1")));
  dispatcher.removeHandler(last);
  EXPECT_TRUE(dispatcher.dispatch(QUrl("x:2")));
  owner.reset();
  EXPECT_TRUE(dispatcher.dispatch(QUrl("x:3")));
  dispatcher.removeHandler(first);
  EXPECT_FALSE(dispatcher.dispatch(QUrl("x:4")));
  EXPECT_EQ(got, (QStringList{"last x:1", "owned x:2", "first x:3"}));
}
