// The archive graph as CBOR: every kind survives the trip with its exact
// type, and the decoder takes nothing it did not write.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include "platform/ipc/cbor_archive.h"

using platform::ArchiveArray;
using platform::ArchiveDictionary;
using platform::ArchiveObject;
using platform::ArchiveValue;
namespace ipc = platform::ipc;

namespace {

TEST(CborArchive, EveryKindRoundTripsWithItsType) {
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
    EXPECT_EQ(back->type(), v.type());
    EXPECT_TRUE(*back == v);
  }
}

TEST(CborArchive, RefusesWhatItNeverWrites) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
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
  for (int depth : {ipc::kMaxCborDepth, ipc::kMaxCborDepth + 1, 5000}) {
    SCOPED_TRACE(depth);
    QCborValue v = QCborArray{};
    for (int i = 0; i < depth; ++i) v = QCborArray{v};
    const bool accepted = bool(ipc::archiveValueFromCbor(v.toCbor()));
    EXPECT_EQ(accepted, depth <= ipc::kMaxCborDepth);
  }
}

}  // namespace
