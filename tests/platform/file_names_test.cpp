// File names as the disk sees them: cut to the file system's limit in bytes
// without breaking a character, and the files whose names are not UTF-8
// found (Qt itself leaves them out of a folder's listing).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_names.h"
#include "tests/support/test_environment.h"

namespace {

struct CutCase {
  const char* name;
  QString text;
  int maxBytes;
  QString expected;
};

TEST(FileNames, TextIsCutBetweenWholeCharacters) {
  const QString e = QString::fromUtf8("é");                      // two bytes
  const QString accented = QString::fromUtf8("e\u0301");         // a letter and its accent, three bytes
  const QString face = QString::fromUtf8("\U0001F600");           // four bytes, a surrogate pair
  const QList<CutCase> cases = {
      {"fits", "Trip.mov", 8, "Trip.mov"},
      {"ascii", QString(300, 'a'), 255, QString(255, 'a')},
      {"two-byte letters", e.repeated(200), 255, e.repeated(127)},
      {"letter and accent", accented.repeated(3), 7, accented.repeated(2)},
      {"surrogate pairs", face.repeated(3), 11, face.repeated(2)},
      {"nothing fits", face, 3, ""},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString cut = platform::textCutToBytes(c.text, c.maxBytes);
    EXPECT_EQ(cut, c.expected);
    EXPECT_LE(platform::fileNameBytes(cut), c.maxBytes);
  }
}

TEST(FileNames, TheFolderTellsItsLimit) {
  const QString dir = testenv::makeTempDir("names");
  EXPECT_GE(platform::maximumFileNameBytes(dir), 143);
  const int limit = platform::maximumFileNameBytes(dir);
  EXPECT_TRUE(platform::fileNameFits(dir, QString(limit, 'a')));
  EXPECT_FALSE(platform::fileNameFits(dir, QString(limit + 1, 'a')));
  // Bytes, not characters.
  EXPECT_FALSE(platform::fileNameFits(dir, QString::fromUtf8("é").repeated(limit / 2 + 1)));
}

void makeRaw(const QByteArray& path, bool folder) {
  if (folder) {
    ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
  } else {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
}

TEST(FileNames, NamesThatAreNotUtf8AreFound) {
  const QString dir = testenv::makeTempDir("names");
  const QByteArray raw = QFile::encodeName(dir);
  makeRaw(raw + "/bad\xff\xfename.jpg", false);
  makeRaw(raw + "/bad\xffmusic.mp3", false);
  makeRaw(raw + "/.hidden\xff.jpg", false);
  makeRaw(raw + "/folder\xfe", true);
  makeRaw(raw + "/good.jpg", false);
  // What Qt does with them: they are not listed at all.
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"good.jpg"});

  const QString bad = dir + "/bad" + QChar::ReplacementCharacter + QChar::ReplacementCharacter + "name.jpg";
  const QList<platform::UndecodableEntry> found = platform::undecodableEntries(dir);
  ASSERT_EQ(found.size(), 3);
  EXPECT_EQ(found[0].path, dir + "/bad" + QChar::ReplacementCharacter + "music.mp3");
  EXPECT_EQ(found[1].path, bad);
  EXPECT_FALSE(found[1].isFolder);
  EXPECT_EQ(found[2].path, dir + "/folder" + QChar::ReplacementCharacter);
  EXPECT_TRUE(found[2].isFolder);
  EXPECT_EQ(platform::undecodableEntries(dir, true).size(), 4);

  EXPECT_TRUE(platform::namesUndecodableEntry(bad));
  EXPECT_FALSE(platform::namesUndecodableEntry(dir + "/good.jpg"));   // there, and a name Qt can give
  EXPECT_FALSE(platform::namesUndecodableEntry(dir + "/gone.jpg"));   // simply missing
  EXPECT_FALSE(platform::namesUndecodableEntry(dir + "/other" + QChar::ReplacementCharacter + ".jpg"));

  // Qt cannot remove what it cannot list.
  for (const char* name : {"/bad\xff\xfename.jpg", "/bad\xffmusic.mp3", "/.hidden\xff.jpg"}) ::unlink((raw + name).constData());
  ::rmdir((raw + "/folder\xfe").constData());
}

// A normalising copy leaves "café.jpg" on disk with e and a combining
// accent while the record names it with é as one letter: the same name, and
// found as the same file; what is there under the very name is always the
// one found, and two candidates are none.
TEST(FileNames, ANameIsFoundInEitherSpellingOfItsAccents) {
  const QString composed = QString::fromUtf8("caf\u00e9.jpg");
  const QString decomposed = QString::fromUtf8("cafe\u0301.jpg");
  ASSERT_NE(composed, decomposed);
  EXPECT_EQ(platform::comparableFileName(composed), platform::comparableFileName(decomposed));
  EXPECT_NE(platform::comparableFileName("cafe.jpg"), platform::comparableFileName(composed));

  const QString dir = testenv::makeTempDir("alike");
  makeRaw(QFile::encodeName(dir + "/" + decomposed), false);
  EXPECT_EQ(platform::entryNamedAlike(dir + "/" + composed), dir + "/" + decomposed);
  EXPECT_EQ(platform::entryNamedAlike(dir + "/" + decomposed), dir + "/" + decomposed);
  EXPECT_EQ(platform::entryNamedAlike(dir + "/cafe.jpg"), QString());
  EXPECT_EQ(platform::entryNamedAlike(dir + "/missing/" + composed), QString());

  // Both spellings there: each names its own.
  makeRaw(QFile::encodeName(dir + "/" + composed), false);
  EXPECT_EQ(platform::entryNamedAlike(dir + "/" + composed), dir + "/" + composed);
  // Two other spellings there and the asked one not: which is meant cannot
  // be told. (Å: one letter, the ångström sign, A and a ring.)
  makeRaw(QFile::encodeName(dir + "/" + QString::fromUtf8("\u212b.jpg")), false);
  makeRaw(QFile::encodeName(dir + "/" + QString::fromUtf8("A\u030a.jpg")), false);
  EXPECT_EQ(platform::entryNamedAlike(dir + "/" + QString::fromUtf8("\u00c5.jpg")), QString());
}

}  // namespace
