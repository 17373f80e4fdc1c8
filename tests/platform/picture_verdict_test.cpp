// One verdict per photo, by its content: pictures cut in the middle (JPEG,
// PNG, JPEG 2000, BMP, GIF, TIFF) are refused as damaged, a HEIF file is
// refused as a kind not taken whether it is named .heic or .jpg, and a JPEG
// that lacks only its end marker is taken. The words are the user's, from
// the string tables.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/image/picture_verdict.h"
#include "tests/support/picture_verdict_files.h"
#include "tests/support/test_environment.h"

TEST(PictureVerdict, CutAndMislabelledFilesGetOneVerdictByContent) {
  const QString dir = testenv::makeTempDir();
  const QList<testenv::VerdictFile> files = testenv::writeVerdictFiles(dir);
  ASSERT_FALSE(files.isEmpty());
  for (const testenv::VerdictFile& file : files) {
    SCOPED_TRACE(file.name.toStdString());
    const platform::PictureVerdict verdict = platform::pictureVerdict(file.path);
    EXPECT_EQ(verdict.taken, file.reason.isEmpty()) << verdict.error.text().toStdString();
    EXPECT_EQ(verdict.reason, file.reason);
    if (verdict.taken) EXPECT_EQ(verdict.orientedSize, QSize(320, 240));
  }
}
