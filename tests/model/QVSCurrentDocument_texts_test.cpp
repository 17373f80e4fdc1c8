// What the save and open paths tell the user, in the user's terms: the
// photo by its title (never the program's hidden import copy), and a
// package whose name the platform layer cannot carry as text by that fact.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <sys/stat.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSTalloryCommons.h"
#include "platform/defaults/user_defaults.h"
#include "platform/bookmark/bookmark.h"
#include "tests/model/project_fixtures.h"

TEST(DocumentTexts, ACopyThatFailedNamesThePhotoNotItsImportCopy) {
  const QString root = testenv::makeTempDir();
  QDir().mkpath(root + "/Save");
  platform::UserDefaults::standard().setValue(QStringLiteral("destinationURL"), platform::createBookmark(root + "/Save"));
  const QString temporary = QVSTalloryCommons::temporarySaveDirectory();
  // An import's copy that went away before the save.
  auto photo = fixtures::makePhoto(temporary + "/0C5F4E1A-1111-4222-8333-944455556666/IMG_0002.jpg", {8, 6});
  photo->setTitle(QStringLiteral("IMG_0002.jpg"));
  QVSCurrentDocument project;
  project.photos() << photo;
  platform::Error error;
  EXPECT_FALSE(project.saveAtURL(root + "/Trip.vimmerly", &error));
  EXPECT_EQ(error.code, QVSCurrentDocument::CopyFailed);
  EXPECT_TRUE(error.text().contains(QStringLiteral("“IMG_0002.jpg”"))) << error.text().toStdString();
  EXPECT_FALSE(error.text().contains(QVSTalloryCommons::kTemporaryFolderName)) << error.text().toStdString();
  EXPECT_FALSE(error.text().contains(QStringLiteral("0C5F4E1A"))) << error.text().toStdString();
  platform::UserDefaults::standard().removeValue(QStringLiteral("destinationURL"));
}

TEST(DocumentTexts, APackageWhoseNameIsNotTextIsSaidToBeSo) {
  const QString root = testenv::makeTempDir();
  const QByteArray bytes = QFile::encodeName(root) + "/Bad\xff" "Proj.vimmerly";
  ASSERT_EQ(::mkdir(bytes.constData(), 0755), 0);
  const QString shown = root + QStringLiteral("/Bad\uFFFDProj.vimmerly");
  platform::Error error;
  EXPECT_FALSE(QVSCurrentDocument::loadDocumentAtURL(shown, &error));
  EXPECT_TRUE(error.text().contains(QStringLiteral("not valid UTF-8"))) << error.text().toStdString();
  EXPECT_TRUE(error.text().contains(QStringLiteral("Bad\uFFFDProj.vimmerly"))) << error.text().toStdString();
  EXPECT_FALSE(error.text().contains(QStringLiteral("no project package"))) << error.text().toStdString();
}
