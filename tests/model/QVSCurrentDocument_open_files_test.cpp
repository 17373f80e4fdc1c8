// A save holds a few open files at a time, whatever the project's size: a
// project of 1,100 photos is saved, stopped and cleaned up with the open-file
// limit of a desktop session (1024), in a child process whose soft and hard
// limits are set so.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <sys/resource.h>

#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "tests/model/project_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

using fixtures::makePhoto;

const QString kEnvFolder = QStringLiteral("VIMMERLY_TEST_OPEN_FILES_FOLDER");
constexpr int kPhotos = 1100;
constexpr rlim_t kLimit = 1024;

// How many files this process has open now.
int openFiles() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size()); }

}  // namespace

// Run in a child process by the test below: a project of 1,100 photos saved
// as a new package, a save stopped before its record (everything it copied
// taken back), a save into the package with every photo replaced (1,100
// copies made, 1,100 removed), all under the limit; the most files open at
// once stays far below the number of photos.
TEST(OpenFiles, ChildSavesAThousandAndOneHundredPhotos) {
  const QString root = qEnvironmentVariable(kEnvFolder.toUtf8().constData());
  if (root.isEmpty()) GTEST_SKIP() << "runs only as the child of AProjectOfMorePhotosThanTheOpenFileLimitSaves";
  const rlimit limit{kLimit, kLimit};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

  const auto project = [&](const QString& folder) {
    auto document = std::make_shared<QVSCurrentDocument>();
    for (int i = 0; i < kPhotos; ++i) {
      const QString path = root + QStringLiteral("/%1/q%2.png").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
      if (!QFileInfo::exists(path)) fixtures::writeSolidImage(path, {4, 4}, QColor::fromHsv(i % 360, 200, 200));
      document->photos() << makePhoto(path, {4, 4});
    }
    return document;
  };
  const int before = openFiles();
  int most = before;
  const auto counting = [&](qint64, qint64, const QString&) {
    most = std::max(most, openFiles());
    return true;
  };

  const QString package = root + "/Large.vimmerly";
  platform::Error error;
  auto first = project(QStringLiteral("Pictures"));
  ASSERT_TRUE(first->saveAtURL(package, &error, counting)) << error.text().toStdString();
  first->setFileURL(package);
  const auto saved = fixtures::tree(package);

  // Stopped before its record: the 1,100 copies it made are taken back.
  auto stopped = first->copyForSaving();
  const auto more = project(QStringLiteral("More"));
  for (const QVSPhotoPtr& photo : more->photos()) stopped->photos() << photo;
  const auto stopAtTheRecord = [&](qint64 index, qint64 total, const QString& medium) {
    counting(index, total, medium);
    return index <= total;
  };
  EXPECT_FALSE(stopped->saveAtURL(package, &error, stopAtTheRecord));
  EXPECT_EQ(error.code, QVSCurrentDocument::SaveCancelled);
  EXPECT_EQ(fixtures::tree(package), saved);

  // Every photo replaced: 1,100 copied in, 1,100 removed after the record.
  auto replaced = project(QStringLiteral("More"));
  replaced->setFileURL(package);
  replaced->adoptRecordOnDisk();
  ASSERT_TRUE(replaced->saveAtURL(package, &error, counting)) << error.text().toStdString();
  const auto reopened = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(reopened) << error.text().toStdString();
  ASSERT_EQ(reopened->photos().size(), kPhotos);
  for (const QVSPhotoPtr& photo : reopened->photos()) ASSERT_TRUE(QFileInfo(photo->photoURL()).isFile());
  EXPECT_EQ(fixtures::entries(package + "/Resources/photos").size(), kPhotos);
  EXPECT_LT(most - before, 32) << "open files: " << before << " before, " << most << " at most";
}

// The child above, with its limits of open files at 1024.
TEST(OpenFiles, AProjectOfMorePhotosThanTheOpenFileLimitSaves) {
  const QString root = testenv::makeTempDir();
  const fixtures::ChildRun run =
      fixtures::runChildTest(QStringLiteral("OpenFiles.ChildSavesAThousandAndOneHundredPhotos"), kEnvFolder, root, 600000);
  EXPECT_TRUE(run.ended) << run.output.toStdString();
  EXPECT_TRUE(run.passed) << run.output.toStdString();
}
