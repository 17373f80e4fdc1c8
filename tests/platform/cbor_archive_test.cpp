// The archive graph as CBOR: every kind survives the trip with its exact
// type, and the decoder takes nothing it did not write.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include "platform/ipc/cbor_archive.h"
#include "platform/ipc/video_creation_protocol.h"

#include <random>

using platform::ArchiveArray;
using platform::ArchiveDictionary;
using platform::ArchiveObject;
using platform::ArchiveValue;
namespace ipc = platform::ipc;

namespace {

TEST(CborArchive, EveryKindRoundTripsWithItsType) {
  // The integer is beyond 2^53, where a double cannot hold every whole number, so it must come
  // back as an integer and not a real; an empty key and an empty array are covered too.
  const ArchiveValue values[] = {
      ArchiveValue(),
      ArchiveValue(QStringLiteral("Grüße, \"quoted\"")),
      ArchiveValue(qint64(-9007199254740993)),
      ArchiveValue(qint64(0)),
      ArchiveValue(1.0),  // a real that happens to be whole stays a real
      ArchiveValue(-0.5),
      ArchiveValue(true),
      ArchiveValue(false),
      ArchiveValue(QByteArray("\x00\x01\xff", 3)),
      ArchiveValue(platform::ArchiveDate{-978307200.25}),
      ArchiveValue(platform::RGBColor{0.1, 0.2, 0.3, 0.5}),
      ArchiveValue(ArchiveArray{1, 2.5, QStringLiteral("x"), ArchiveValue()}),
      ArchiveValue(ArchiveDictionary{{QStringLiteral("a"), 1}, {QStringLiteral(""), ArchiveArray{}}}),
      ArchiveValue(ArchiveObject{QStringLiteral("QVSPhoto"),
                                 {{QStringLiteral("size"), QStringLiteral("{3, 4}")},
                                  {QStringLiteral("nested"), ArchiveObject{QStringLiteral("QVSSoundtrack"), {}}}}}),
  };
  for (const ArchiveValue& v : values) {
    platform::Error error;
    auto back = ipc::archiveValueFromCbor(ipc::cborFromArchiveValue(v), &error);
    ASSERT_TRUE(back) << error.text().toStdString();
    // Types are compared separately, so a value that merely compares equal under another type
    // still fails.
    EXPECT_EQ(back->type(), v.type());
    EXPECT_TRUE(*back == v);
  }
}

TEST(CborArchive, RefusesWhatItNeverWrites) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // Each case is either malformed CBOR, or well-formed CBOR of a shape the encoder never produces.
  const Case cases[] = {
      {"empty input", QByteArray()},
      {"two items", QCborValue(1).toCbor() + QCborValue(2).toCbor()},
      {"a truncated string", QByteArray::fromHex("6461")},
      {"undefined", QCborValue().toCbor()},
      {"a simple value", QByteArray::fromHex("f0")},
      {"an integer map key", QCborMap{{1, 2}}.toCborValue().toCbor()},
      {"a colour of three components",
       QCborValue(QCborTag(ipc::kCborTagColor), QCborArray{0.1, 0.2, 0.3}).toCbor()},
      {"a colour of integers", QCborValue(QCborTag(ipc::kCborTagColor), QCborArray{0, 0, 0, 1}).toCbor()},
      {"a date as text", QCborValue(QCborTag(ipc::kCborTagDate), QStringLiteral("today")).toCbor()},
      {"an object without a class", QCborValue(QCborTag(ipc::kCborTagObject), QCborArray{1, QCborMap{}}).toCbor()},
      {"an object whose fields are no map",
       QCborValue(QCborTag(ipc::kCborTagObject), QCborArray{QStringLiteral("QVSPhoto"), 1}).toCbor()},
      {"a huge declared byte string", QByteArray::fromHex("5bffffffffffffff00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Error error;
    EXPECT_FALSE(ipc::archiveValueFromCbor(c.bytes, &error));
    EXPECT_TRUE(error.isSet());
  }
}

TEST(CborArchive, NestingIsBounded) {
  // The limit itself is accepted, one more level is refused, and 5000 levels must be refused
  // without crashing.
  for (int depth : {ipc::kMaxCborDepth, ipc::kMaxCborDepth + 1, 5000}) {
    SCOPED_TRACE(depth);
    QCborValue v = QCborArray{};
    // Wraps the empty array depth times.
    for (int i = 0; i < depth; ++i) v = QCborArray{v};
    // The error argument is left out here; only acceptance is checked.
    const bool accepted = bool(ipc::archiveValueFromCbor(v.toCbor()));
    EXPECT_EQ(accepted, depth <= ipc::kMaxCborDepth);
  }
}

// The service decodes whatever its peer writes: mutated messages and random
// bytes must give an answer or an error, never a crash or a hang.
TEST(CborArchive, MutatedAndRandomInputIsAnsweredOrRefused) {
  ipc::CreateRequest request;
  request.photos = {ArchiveObject{QStringLiteral("QVSPhoto"), {{QStringLiteral("photoURL"), QByteArray("bm")},
                                                               {QStringLiteral("size"), QStringLiteral("{3, 4}")}}}};
  request.desiredCodec = QStringLiteral("h264");
  // Seeds from the three message kinds, so the mutations start from realistic input.
  const QList<QByteArray> seeds = {
      ipc::cborFromArchiveValue(ipc::encodeCreate(request)),
      ipc::cborFromArchiveValue(ipc::encodeProgress(ipc::ProgressCall{QStringLiteral("k"), {}, QByteArray("png"),
                                                                      true, 1, 2, -1})),
      ipc::cborFromArchiveValue(ipc::encodeReply(ipc::CreateReply{QByteArray("bm"), platform::Error{"d", 1, "m"}, false})),
  };
  // A fixed seed, so a failing input recurs on every run.
  std::mt19937 random(20261214);
  int decoded = 0;
  for (int i = 0; i < 30000; ++i) {
    QByteArray bytes;
    // Every third input is up to 63 random bytes; the rest are a seed with one to four edits, each
    // an overwrite, a removal or an insertion.
    if (i % 3 == 2) {
      bytes.resize(int(random() % 64));
      for (char& c : bytes) c = char(random());
    } else {
      bytes = seeds[i % seeds.size()];
      // The emptiness check keeps random() % bytes.size() from dividing by zero after removals.
      for (int m = 0, n = 1 + int(random() % 4); m < n && !bytes.isEmpty(); ++m) {
        const int at = int(random() % bytes.size());
        switch (random() % 3) {
          case 0: bytes[at] = char(random()); break;
          case 1: bytes.remove(at, 1); break;
          default: bytes.insert(at, char(random())); break;
        }
      }
    }
    platform::Error error;
    auto value = ipc::archiveValueFromCbor(bytes, &error);
    // A value and an error never come together, and one of them always comes.
    EXPECT_EQ(bool(value), !error.isSet());
    // Only decoded dictionaries are handed on to the message decoders.
    if (!value || !value->dictionary()) continue;
    ++decoded;
    const ArchiveDictionary& m = *value->dictionary();
    // Each decoder either takes the message or says why not.
    platform::Error e1, e2, e3;
    EXPECT_TRUE(bool(ipc::decodeCreate(m, &e1)) != e1.isSet());
    EXPECT_TRUE(bool(ipc::decodeProgress(m, &e2)) != e2.isSet());
    EXPECT_TRUE(bool(ipc::decodeReply(m, &e3)) != e3.isSet());
  }
  // At least some inputs must survive as dictionaries, so the message decoders were actually
  // exercised.
  EXPECT_GT(decoded, 0);
}

}  // namespace
