// The photo record: defaults, the secure coding that crosses to the
// rendering service, the save record kept in packages with its re-rooting,
// and the photo grid's hooks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include "model/QVSPhoto.h"
#include "model/QVSSoundtrack.h"
#include "platform/archive/keyed_archive.h"
#include "tests/support/test_environment.h"

namespace {

using platform::ArchiveAllowedClasses;
using platform::ArchiveArray;
using platform::ArchiveDate;
using platform::ArchiveDictionary;
using platform::ArchiveObject;
using platform::ArchiveValue;
using platform::RGBColor;

QString makePhoto(const QString& dir, const QString& name = "p.jpg") {
  QDir().mkpath(dir);
  const QString path = dir + "/" + name;
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  EXPECT_TRUE(image.save(path, "JPEG"));
  return path;
}

// The photo as the rendering service receives it: encoded, archived as the
// connection's array, unarchived with the photo class allowed, decoded.
std::shared_ptr<QVSPhoto> throughTheConnection(const QVSPhoto& photo) {
  platform::Error error;
  const QByteArray data = platform::archivedData(ArchiveArray{photo.encodeWithCoder()}, &error);
  auto value = platform::unarchivedValue(data, ArchiveAllowedClasses::plainValues().with(QVSPhoto::kClassName), &error);
  EXPECT_TRUE(value) << error.text().toStdString();
  if (!value || !value->array() || value->array()->size() != 1 || !value->array()->front().object()) return nullptr;
  return QVSPhoto::initWithCoder(*value->array()->front().object());
}

std::shared_ptr<QVSPhoto> fullPhoto(const QString& path) {
  auto photo = std::make_shared<QVSPhoto>();
  photo->setPhotoURL(path);
  photo->setTitle("Strand am Morgen.jpg");
  photo->setSize({4032, 3024});
  photo->setFileSize(5'000'000'000LL);  // beyond 32 bits
  photo->setDateCreated(ArchiveDate{450000000.25});
  photo->setAverageImageColor(RGBColor{0.25, 0.5, 0.125, 1});
  return photo;
}

void expectSameRecord(const QVSPhoto& a, const QVSPhoto& b) {
  EXPECT_EQ(a.title(), b.title());
  EXPECT_EQ(a.size(), b.size());
  EXPECT_EQ(a.fileSize(), b.fileSize());
  EXPECT_EQ(a.isFeatured(), b.isFeatured());
  EXPECT_EQ(a.dateCreated(), b.dateCreated());
  EXPECT_EQ(a.averageImageColor(), b.averageImageColor());
}

TEST(QVSPhoto, NewPhotoIsEmpty) {
  const QVSPhoto photo;
  EXPECT_TRUE(photo.photoURL().isEmpty());
  EXPECT_TRUE(photo.title().isNull());
  EXPECT_EQ(photo.size(), QSizeF(0, 0));
  EXPECT_EQ(photo.fileSize(), 0);
  EXPECT_FALSE(photo.isFeatured());
  EXPECT_FALSE(photo.dateCreated());
  EXPECT_FALSE(photo.averageImageColor());
}

TEST(QVSPhoto, SecureCodingRoundTrip) {
  const QString path = makePhoto(testenv::makeTempDir());
  const auto held = fullPhoto(path);
  const QVSPhoto& photo = *held;
  auto back = throughTheConnection(photo);
  ASSERT_TRUE(back);
  expectSameRecord(*back, photo);
  EXPECT_EQ(back->photoURL(), path);

  // Without date and colour both stay unset; a gone file gives no URL.
  QVSPhoto plain;
  plain.setPhotoURL(path);
  plain.setTitle("p");
  plain.setSize({3.5, 1e-3});
  auto plainBack = throughTheConnection(plain);
  ASSERT_TRUE(plainBack);
  expectSameRecord(*plainBack, plain);
  const QByteArray data = platform::archivedData(plain.encodeWithCoder());
  QFile::remove(path);
  auto value = platform::unarchivedValue(data, ArchiveAllowedClasses::plainValues().with(QVSPhoto::kClassName));
  ASSERT_TRUE(value && value->object());
  auto gone = QVSPhoto::initWithCoder(*value->object());
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->photoURL().isEmpty());
  EXPECT_EQ(gone->title(), "p");
}

TEST(QVSPhoto, SecureDecodingChecksEveryFieldsType) {
  const ArchiveObject good = fullPhoto(makePhoto(testenv::makeTempDir()))->encodeWithCoder();
  ASSERT_TRUE(QVSPhoto::initWithCoder(good));
  const struct {
    const char* key;
    ArchiveValue value;
  } wrong[] = {
      {"photoURL", "/etc/passwd"},  // a path where bookmark data belongs
      {"title", 5},
      {"size", QByteArray("{1, 2}")},
      {"fileSize", "12"},
      {"isFeatured", "YES"},
      {"dateCreated", 450000000.0},
      {"averageImageColor", "red"},
  };
  for (const auto& w : wrong) {
    SCOPED_TRACE(w.key);
    ArchiveObject coder = good;
    coder.fields.insert(w.key, w.value);
    EXPECT_FALSE(QVSPhoto::initWithCoder(coder));
  }
  ArchiveObject other = good;
  other.className = QVSSoundtrack::kClassName;
  EXPECT_FALSE(QVSPhoto::initWithCoder(other));
  // Absent fields keep the defaults; the decoder still answers a photo.
  auto empty = QVSPhoto::initWithCoder(ArchiveObject{QVSPhoto::kClassName, {}});
  ASSERT_TRUE(empty);
  expectSameRecord(*empty, QVSPhoto());
}

TEST(QVSPhoto, SaveRecordHoldsThePathAndPlainValues) {
  const auto held = fullPhoto("/home/a/Old.vimmerly/Resources/photos/X/p.jpg");
  QVSPhoto& photo = *held;
  auto value = platform::unarchivedValue(photo.saveData(), ArchiveAllowedClasses::plainValues());
  ASSERT_TRUE(value && value->dictionary());
  const ArchiveDictionary& record = *value->dictionary();
  EXPECT_EQ(record.keys(), QStringList({"averageImageColor", "dateCreated", "fileSize", "isFeatured", "photoURL",
                                        "size", "title", "version"}));
  EXPECT_EQ(record["version"], ArchiveValue("1.0"));
  EXPECT_EQ(record["photoURL"], ArchiveValue("/home/a/Old.vimmerly/Resources/photos/X/p.jpg"));
  EXPECT_EQ(record["size"], ArchiveValue("{4032, 3024}"));
  EXPECT_EQ(record["fileSize"], ArchiveValue(qint64(5'000'000'000LL)));
  EXPECT_EQ(record["isFeatured"], ArchiveValue(false));

  photo.setDateCreated(std::nullopt);
  photo.setAverageImageColor(std::nullopt);
  value = platform::unarchivedValue(photo.saveData(), ArchiveAllowedClasses::plainValues());
  ASSERT_TRUE(value && value->dictionary());
  EXPECT_FALSE(value->dictionary()->contains("dateCreated"));
  EXPECT_FALSE(value->dictionary()->contains("averageImageColor"));

  QVSPhoto untitled;
  untitled.setPhotoURL("/x/Resources/p.jpg");
  EXPECT_TRUE(untitled.saveData().isEmpty());
}

TEST(QVSPhoto, SaveRecordRoundTripReRootsAtThePackage) {
  const auto photo = fullPhoto("/Users/a/Old.vimmerly/Resources/photos/X/p.jpg");
  auto back = QVSPhoto::photoWithSaveData(photo->saveData(), "/media/b/New.vimmerly");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->photoURL(), "/media/b/New.vimmerly/Resources/photos/X/p.jpg");
  expectSameRecord(*back, *photo);
}

QByteArray record(const ArchiveDictionary& d) { return platform::archivedData(d); }

// The re-rooting and the refusals, the same for photos and soundtracks.
TEST(QVSRecords, SaveRecordsReRootOrRefuse) {
  const QString package = "/media/b/New.vimmerly";
  const struct {
    const char* name;
    ArchiveValue version;
    ArchiveValue path;
    QString expected;  // empty: refused
  } cases[] = {
      {"moved package", "1.0", "/Users/a/Old.vimmerly/Resources/photos/X/p.jpg",
       package + "/Resources/photos/X/p.jpg"},
      {"Resources twice", "1.0", "/Users/a/Resources/Old.vimmerly/Resources/photos/X/p.jpg",
       package + "/Resources/photos/X/p.jpg"},
      {"no Resources folder", "1.0", "/Users/a/Desktop/p.jpg", ""},
      {"Resources without slash", "1.0", "/Users/a/Resources", ""},
      {"Resources folder itself", "1.0", "/Users/a/Old.vimmerly/Resources/", ""},
      {"traversal", "1.0", "/x/Resources/../../../home/user/.ssh/id_rsa", ""},
      {"traversal inside", "1.0", "/x/Resources/photos/../../Info.plist", ""},
      {"harmless dots", "1.0", "/x/Resources/photos/./X/../X/p.jpg", package + "/Resources/photos/X/p.jpg"},
      {"another version", "1.1", "/Users/a/Old.vimmerly/Resources/photos/X/p.jpg", ""},
      {"version as number", 1.0, "/Users/a/Old.vimmerly/Resources/photos/X/p.jpg", ""},
      {"no version", ArchiveValue(), "/Users/a/Old.vimmerly/Resources/photos/X/p.jpg", ""},
      {"no path", "1.0", ArchiveValue(), ""},
      {"path of another type", "1.0", QByteArray("/x/Resources/p.jpg"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveDictionary photo{{"title", "p"}}, soundtrack{{"selection", "{1.000000, 2.000000}"}};
    for (ArchiveDictionary* d : {&photo, &soundtrack}) {
      if (!c.version.isNull()) d->insert("version", c.version);
    }
    if (!c.path.isNull()) {
      photo.insert("photoURL", c.path);
      soundtrack.insert("soundtrackURL", c.path);
    }
    auto p = QVSPhoto::photoWithSaveData(record(photo), package);
    auto s = QVSSoundtrack::soundtrackWithSaveData(record(soundtrack), package);
    if (c.expected.isEmpty()) {
      EXPECT_FALSE(p);
      EXPECT_FALSE(s);
    } else {
      ASSERT_TRUE(p && s);
      EXPECT_EQ(p->photoURL(), c.expected);
      EXPECT_EQ(s->soundtrackURL(), c.expected);
    }
  }
  // No data, data that is no archive, an archive that is no dictionary.
  for (const QByteArray& data : {QByteArray(), QByteArray("bplist00garbage"), record({}).left(20),
                                 platform::archivedData(ArchiveArray{"1.0"})}) {
    EXPECT_FALSE(QVSPhoto::photoWithSaveData(data, package));
    EXPECT_FALSE(QVSSoundtrack::soundtrackWithSaveData(data, package));
  }
  // A record may hold only plain values, never a record object.
  const ArchiveDictionary withObject{{"version", "1.0"}, {"photoURL", "/x/Resources/p.jpg"},
                                     {"title", ArchiveObject{QVSPhoto::kClassName, {}}}};
  EXPECT_FALSE(QVSPhoto::photoWithSaveData(record(withObject), package));
}

TEST(QVSPhoto, SaveRecordFieldsOfAnotherTypeReadAsAbsent) {
  const ArchiveDictionary d{{"version", "1.0"},
                            {"photoURL", "/x/Resources/p.jpg"},
                            {"title", 7},
                            {"size", 12},
                            {"fileSize", "many"},
                            {"isFeatured", "YES"},
                            {"dateCreated", "yesterday"},
                            {"averageImageColor", QByteArray("red")}};
  auto photo = QVSPhoto::photoWithSaveData(record(d), "/p.vimmerly");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->photoURL(), "/p.vimmerly/Resources/p.jpg");
  expectSameRecord(*photo, QVSPhoto());
}

TEST(QVSPhoto, GridHooksFollowTheFile) {
  const QString path = makePhoto(testenv::makeTempDir(), "mit Leerzeichen.jpg");
  QVSPhoto photo;
  photo.setPhotoURL(path);
  EXPECT_EQ(photo.imageUID(), "file://" + QString(path).replace(" ", "%20"));
  EXPECT_EQ(photo.imageUID(), photo.imageUID());
  EXPECT_EQ(photo.imageRepresentation(), path);

  QFile::remove(path);
  EXPECT_TRUE(photo.imageRepresentation().isEmpty());
  const QString first = photo.imageUID(), second = photo.imageUID();
  EXPECT_NE(first, second);
  bool ok = false;
  EXPECT_GT(first.toDouble(&ok), 7e8);  // seconds since 2001 in "%f" form
  EXPECT_TRUE(ok);
  EXPECT_TRUE(first.contains('.'));
}

}  // namespace
