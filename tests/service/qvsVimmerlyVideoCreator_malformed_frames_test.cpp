// Frames a broken or hostile peer might send to the rendering service: each
// is refused with an error, and the service neither crashes nor stops serving
// the connection (an oversized frame, which cannot be skipped, closes it).
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QProcess>
#include <QtEndian>
#include <poll.h>
#include <unistd.h>

#include "platform/ipc/cbor_archive.h"
#include "platform/ipc/message_channel.h"
#include "platform/ipc/service_process.h"
#include "platform/ipc/video_creation_protocol.h"
#include "tests/support/service_connection.h"

namespace ipc = platform::ipc;

namespace {

// The service on a raw descriptor, written and read byte by byte.
class RawService {
 public:
  // Starts the fake service and keeps its end of the connection. The error text is dropped, so a
  // failed start shows only through ok(). The service's stderr is forwarded into the test's own
  // output.
  RawService() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    platform::Error error;
    fd_ = ipc::startServiceProcess(&process_, servicetest::fakeService(), &error);
  }
  // Closes our end before waiting, so the service sees the connection end and can exit by itself.
  // If it has not exited after 5 s it is killed, and the second wait reaps it.
  ~RawService() {
    if (fd_ >= 0) ::close(fd_);
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
  bool ok() const { return fd_ >= 0; }

  // One write must take every byte; a short write fails the assertion. That assertion returns only
  // from this helper, so the calling test goes on.
  void writeBytes(const QByteArray& bytes) {
    ASSERT_EQ(::write(fd_, bytes.constData(), size_t(bytes.size())), bytes.size());
  }
  // A frame is a 4-byte big-endian length followed by the payload. For example, a 3-byte payload
  // is sent as 00 00 00 03 and then its 3 bytes.
  void writeFrame(const QByteArray& payload) {
    char header[4];
    qToBigEndian(quint32(payload.size()), header);
    writeBytes(QByteArray(header, 4) + payload);
  }
  // Encodes the dictionary as CBOR and sends it as one frame.
  void writeMessage(const platform::ArchiveDictionary& m) {
    writeFrame(ipc::cborFromArchiveValue(platform::ArchiveValue(m)));
  }

  // The next message, or nothing when the connection closed or went quiet.
  std::optional<platform::ArchiveDictionary> readMessage(int timeoutMs = 10000) {
    // Each poll inside readExactly waits up to timeoutMs, so a slow answer can take longer than
    // timeoutMs in all. A short header, a short payload, bytes that are not CBOR, and CBOR that is
    // no dictionary all give nullopt.
    QByteArray header = readExactly(4, timeoutMs);
    if (header.size() != 4) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    // For example, the header 00 00 01 00 asks for exactly 256 payload bytes.
    const QByteArray payload = readExactly(int(length), timeoutMs);
    if (payload.size() != int(length)) return std::nullopt;
    auto v = ipc::archiveValueFromCbor(payload);
    if (!v || !v->dictionary()) return std::nullopt;
    return *v->dictionary();
  }

  // Setting fd_ to -1 stops the destructor from closing the descriptor a second time.
  void closeConnection() {
    ::close(fd_);
    fd_ = -1;
  }
  // Passes only if the process ends within the timeout, with a normal exit and exit code 0. A
  // crash or any other exit code fails it.
  bool exitedCleanly(int timeoutMs = 10000) {
    return process_.waitForFinished(timeoutMs) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
  }

 private:
  // Never reads past n bytes, so the bytes of a following frame stay in the descriptor for the
  // next call. It stops early on a poll timeout or poll error, or on end of stream or a read
  // error, and then returns fewer than n bytes.
  QByteArray readExactly(int n, int timeoutMs) {
    QByteArray out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) break;
      char buf[4096];
      const ssize_t got = ::read(fd_, buf, size_t(std::min<qsizetype>(sizeof buf, n - out.size())));
      if (got <= 0) break;
      out.append(buf, got);
    }
    return out;
  }

  // process_ owns the child process for this object's lifetime.
  QProcess process_;
  // fd_ is our end of the connection, or -1 when there is none.
  int fd_ = -1;
};

// The photo's path does not exist, but the request is still well formed. The photo-less form is
// the probe that shows the service still answers normally after a refused frame.
platform::ArchiveDictionary validCreate(bool withPhoto) {
  ipc::CreateRequest r;
  if (withPhoto) r.photos = {servicetest::photoObject(QStringLiteral("/nonexistent.png"))};
  r.durationPerPhoto = 1;
  return ipc::encodeCreate(r);
}

QByteArray cbor(const QCborValue& v) { return v.toCbor(); }

// Round-trips a valid create through CBOR into a map, then sets one key. QCborMap::insert replaces
// a key that is already there, so only that one field is wrong.
QByteArray createWith(const QString& key, const QCborValue& value) {
  QCborMap m = QCborValue::fromCbor(ipc::cborFromArchiveValue(validCreate(true))).toMap();
  m.insert(key, value);
  return cbor(m);
}

// depth 0 gives a single empty array under "x". nested(200) wraps it 200 more times, so 201 arrays
// sit inside the outer map.
QByteArray nested(int depth) {
  QCborValue v = QCborArray{};
  for (int i = 0; i < depth; ++i) v = QCborArray{v};
  return cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("create")}, {QStringLiteral("x"), v}});
}

// One hostile frame: name labels the trace, and payload is written as the frame's whole body.
struct Frame {
  const char* name;
  QByteArray payload;
  // How the service answers: a "refused" message, or the create's "reply"
  // with an error (the create is then used up).
  const char* answerType;
  // errorText is only a fragment: the answer's text must contain it.
  const char* errorText;
};

TEST(ServiceMalformedFrames, RefusedWithAnErrorAndTheServiceGoesOn) {
  // {"type": "create", "x": [an array said to hold 2^64-256 items, holding none]}
  const QByteArray hugeArray =
      QByteArray::fromHex("a2647479706566637265617465") + QByteArray::fromHex("6178" "9bffffffffffffff00");
  // Frames that the service refuses by themselves come first. The create frames are decoded as
  // creates, but one field is wrong, so the service answers them with the create's reply.
  const Frame frames[] = {
      {"unknown type", cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("formatDisk")}}), "refused",
       "unknown message type"},
      {"not CBOR", QByteArray("\xff\xfe\xfd", 3), "refused", "malformed message"},
      {"CBOR but no dictionary", cbor(QCborArray{1, 2, 3}), "refused", "malformed message"},
      {"dictionary without a type", cbor(QCborMap{{QStringLiteral("kind"), QStringLiteral("create")}}),
       "refused", "\"type\""},
      {"type of the wrong kind", cbor(QCborMap{{QStringLiteral("type"), 7}}), "refused", "\"type\""},
      {"bytes after the item", cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("cancelCreation")}}) + "x",
       "refused", "after the item"},
      {"a key twice", QByteArray::fromHex("a2647479706566") + "cancel" + QByteArray::fromHex("647479706566") +
                          "cancel",
       "refused", "twice"},
      {"a key that is no text", cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("x")}, {1, 2}}), "refused",
       "not text"},
      {"an unknown tag", cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("x")},
                                       {QStringLiteral("d"), QCborValue(QCborTag(12345), 0)}}),
       "refused", "unknown tag"},
      {"a standard date, which our records never use",
       cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("x")}, {QStringLiteral("d"), QCborValue(QCborTag(1), 0)}}),
       "refused", "no meaning here"},
      {"undefined", cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("x")}, {QStringLiteral("u"), QCborValue()}}),
       "refused", "no meaning here"},
      {"nested too deep", nested(200), "refused", "nested deeper"},
      {"an array declared with 2^64 items", hugeArray, "refused", "malformed message"},
      {"cancel with an extra field",
       cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("cancelCreation")}, {QStringLiteral("now"), true}}),
       "refused", "\"now\""},
      {"create with quality as text", createWith(QStringLiteral("quality"), QStringLiteral("1080")), "reply",
       "\"quality\""},
      {"create with a duration as integer", createWith(QStringLiteral("durationPerPhoto"), 3), "reply",
       "\"durationPerPhoto\""},
      {"create with an unknown field", createWith(QStringLiteral("overwrite"), true), "reply", "\"overwrite\""},
      {"create with an unknown codec", createWith(QStringLiteral("desiredCodec"), QStringLiteral("rm -rf")),
       "reply", "\"desiredCodec\""},
      {"create whose photos are no photo records",
       createWith(QStringLiteral("photos"), QCborArray{QStringLiteral("/etc/passwd")}), "reply", "\"photos\""},
      {"create whose photo is another class",
       createWith(QStringLiteral("photos"),
                  QCborValue(QCborTag(ipc::kCborTagObject), QCborArray{QStringLiteral("QVSSoundtrack"), QCborMap{}})),
       "reply", "\"photos\""},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    // Each frame gets a fresh service process, so one frame's effect cannot carry over to the
    // next.
    RawService service;
    ASSERT_TRUE(service.ok());
    service.writeFrame(f.payload);
    auto answer = service.readMessage();
    ASSERT_TRUE(answer);
    ASSERT_EQ(ipc::messageType(*answer), QString::fromUtf8(f.answerType));
    platform::Error error;
    // After a refusal the connection must still work. An empty create sent next must get an
    // ordinary reply with no error.
    if (QLatin1String(f.answerType) == QLatin1String("refused")) {
      auto refused = ipc::decodeRefused(*answer, &error);
      ASSERT_TRUE(refused) << error.text().toStdString();
      EXPECT_TRUE(refused->text().contains(QLatin1String(f.errorText))) << refused->text().toStdString();
      // Still serving: an empty create is answered as usual.
      platform::ArchiveDictionary empty = validCreate(false);
      service.writeMessage(empty);
      auto reply = service.readMessage();
      ASSERT_TRUE(reply);
      auto decoded = ipc::decodeReply(*reply, &error);
      ASSERT_TRUE(decoded) << error.text().toStdString();
      EXPECT_FALSE(decoded->error);
    } else {
      // The service treats the frame as the connection's create. It answers with an error that is
      // not a cancel, so the follow-up create is refused.
      auto reply = ipc::decodeReply(*answer, &error);
      ASSERT_TRUE(reply) << error.text().toStdString();
      ASSERT_TRUE(reply->error);
      EXPECT_FALSE(reply->cancelled);
      EXPECT_TRUE(reply->error->text().contains(QLatin1String(f.errorText))) << reply->error->text().toStdString();
      // The connection's one create is used up: another is refused.
      service.writeMessage(validCreate(true));
      auto again = service.readMessage();
      ASSERT_TRUE(again);
      EXPECT_EQ(ipc::messageType(*again), QStringLiteral("refused"));
    }
    // Closing our end must let the service exit with code 0, which shows the bad frame did not
    // crash it.
    service.closeConnection();
    EXPECT_TRUE(service.exitedCleanly());
  }
}

TEST(ServiceMalformedFrames, StreamsThatCannotBeFollowedCloseTheConnection) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool refusedFirst;
  };
  // 7fffffff declares a length over the allowed size, so the service refuses it and closes.
  // 00000100 declares 256 bytes but only 16 follow. The last case sends two of the four header
  // bytes.
  const Case cases[] = {
      {"a frame larger than allowed", QByteArray::fromHex("7fffffff") + QByteArray(64, 'x'), true},
      {"a frame cut short", QByteArray::fromHex("00000100") + QByteArray(16, 'x'), false},
      {"half a length", QByteArray::fromHex("0000"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawService service;
    ASSERT_TRUE(service.ok());
    service.writeBytes(c.bytes);
    // Only the oversized frame is answered. For the cut-short cases the service can only go on
    // waiting for the rest.
    if (c.refusedFirst) {
      auto answer = service.readMessage();
      ASSERT_TRUE(answer);
      EXPECT_EQ(ipc::messageType(*answer), QStringLiteral("refused"));
      // Then the service closes its end and exits by itself.
      EXPECT_FALSE(service.readMessage(5000));
      EXPECT_TRUE(service.exitedCleanly());
    } else {
      // Closing our end in the middle of a frame must still end in a clean exit.
      service.closeConnection();
      EXPECT_TRUE(service.exitedCleanly());
    }
  }
}

TEST(ServiceProcess, RefusesToRunWithoutAConnection) {
  struct Case {
    const char* name;
    QStringList args;
    const char* stderrText;
  };
  // The "nothing open there" case depends on descriptor 57 not being open in the child.
  const Case cases[] = {
      {"no argument", {}, "--connection-fd"},
      {"not a number", {"--connection-fd", "three"}, "--connection-fd"},
      {"nothing open there", {"--connection-fd", "57"}, "no connected stream socket"},
      {"a file", {"--connection-fd", "0"}, "no connected stream socket"},  // stdin is /dev/null
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess p;
    // This makes descriptor 0 the null device, a file rather than a socket, which the "a file"
    // case depends on.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(servicetest::realService(), c.args);
    // If the process does not finish within 10 s, the service blocked instead of refusing to
    // start.
    ASSERT_TRUE(p.waitForFinished(10000));  // never left waiting
    // Every bad command line must end with the same exit code, 64, and name the problem on stderr.
    EXPECT_EQ(p.exitCode(), 64);
    EXPECT_TRUE(p.readAllStandardError().contains(c.stderrText));
  }
}

}  // namespace
