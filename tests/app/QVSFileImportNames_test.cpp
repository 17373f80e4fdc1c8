// Names of downloaded files: outside input made safe, and never a file
// written over.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/QVSFileImportNames.h"
#include "tests/support/test_environment.h"

// Each case pairs an address with the name expected from it. Query and fragment are dropped and
// escapes decoded ("My%20Trip%20(1).jpg" gives "My Trip (1).jpg"). An empty last segment, ".",
// "..", a decoded slash or a NUL gives "photo". A leading dot or dash is escaped again, and
// control characters, "%" and backslash stay escaped. A 300-character stem with ".jpeg" keeps 195
// characters plus the extension.
TEST(ImportNames, DownloadNamesAreCleaned) {
  struct Case {
    QString url;
    QString name;
  };
  const std::vector<Case> cases = {
      {"https://h/p/IMG_0001.JPG", "IMG_0001.JPG"},
      {"https://h/p/IMG_0001.JPG?size=large#top", "IMG_0001.JPG"},
      {"https://h/p/My%20Trip%20(1).jpg", "My Trip (1).jpg"},
      {"https://h/p/Fot%C3%B3%20%E6%97%A5.jpg", QString::fromUtf8("Fotó 日.jpg")},
      {"https://h/p/", "photo"},
      {"https://h", "photo"},
      {"https://h/p/.", "photo"},
      {"https://h/p/%2E%2E", "photo"},
      {"https://h/p/..%2F..%2Fetc%2Fpasswd", "photo"},
      {"https://h/p/a%00b.jpg", "photo"},
      {"https://h/p/.bashrc", "%2Ebashrc"},
      {"https://h/p/-rf.jpg", "%2Drf.jpg"},
      {"https://h/p/a%0Ab%09c.jpg", "a%0Ab%09c.jpg"},
      {"https://h/p/100%25.jpg", "100%25.jpg"},
      {"https://h/p/back%5Cslash.jpg", "back%5Cslash.jpg"},
      {"https://h/p/" + QString(300, 'x') + ".jpeg", QString(195, 'x') + ".jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    EXPECT_EQ(QVSFileImportNames::cleanedDownloadFileName(c.url), c.name);
  }
}

// "photo.jpg" holds data and "photo-2.jpg" is a link whose target does not exist, so a download
// named photo.jpg must skip both and land on "photo-3.jpg". An unused name comes back unchanged. A
// name carrying "../../" must still give a path directly in dir, here "photo".
TEST(ImportNames, FreePathsStayInTheFolderAndLeaveExistingFilesAlone) {
  const QString dir = testenv::makeTempDir();
  QFile taken(dir + "/photo.jpg");
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("mine");
  taken.close();
  ASSERT_TRUE(QFile::link("/nowhere/at/all", dir + "/photo-2.jpg"));  // a dangling link is taken too

  EXPECT_EQ(QVSFileImportNames::freeDownloadPath(dir, "http://h/a/photo.jpg"), dir + "/photo-3.jpg");
  EXPECT_EQ(QVSFileImportNames::freeDownloadPath(dir, "http://h/a/other.jpg"), dir + "/other.jpg");
  EXPECT_EQ(QVSFileImportNames::freeFilePath(dir, "../../photo.jpg"), dir + "/photo");
  EXPECT_EQ(QVSFileImportNames::freeFilePath(dir, "clip board.png"), dir + "/clip board.png");
}
