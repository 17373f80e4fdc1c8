// A project's record in the XML property-list form (the same archive as a
// standard tool converts it; here Python's plistlib) opens as the binary one
// does, photos, songs and settings alike; and in that form too a record that
// lists more photos than a project holds is refused naming the bound.
#include <gtest/gtest.h>

#include <QLocale>

#include "model/QVSCurrentDocument.h"
#include "model/QVSProjectPackage.h"
#include "tests/model/project_fixtures.h"
#include "tests/support/plist_xml.h"

namespace {

void convertRecordToXml(const QString& package) {
  const QString record = package + QStringLiteral("/Info.plist");
  testenv::plistToXml(record, record);
  ASSERT_TRUE(fixtures::readAll(record).startsWith("<?xml"));
}

}  // namespace

TEST(ProjectRecordForms, AnXmlRecordOpensAsTheBinaryOne) {
  const QString root = testenv::makeTempDir();
  const auto saved = fixtures::savedProjectWithSongs(root, 3);
  const QString package = saved->fileURL();
  platform::Error error;
  const auto binary = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(binary) << error.text().toStdString();

  convertRecordToXml(package);
  const auto xml = QVSCurrentDocument::initWithContentsOfURL(package, &error);
  ASSERT_TRUE(xml) << error.text().toStdString();
  ASSERT_EQ(xml->photos().size(), 3);
  ASSERT_EQ(xml->soundtracks().size(), 2);
  for (qsizetype i = 0; i < 3; ++i) {
    EXPECT_EQ(xml->photos()[i]->photoURL(), binary->photos()[i]->photoURL());
    EXPECT_EQ(xml->photos()[i]->title(), binary->photos()[i]->title());
    EXPECT_TRUE(QFileInfo(xml->photos()[i]->photoURL()).isFile());
  }
  for (qsizetype i = 0; i < 2; ++i)
    EXPECT_EQ(xml->soundtracks()[i]->soundtrackURL(), binary->soundtracks()[i]->soundtrackURL());
}

TEST(ProjectRecordForms, AnXmlRecordPastTheBoundIsRefusedNamingIt) {
  const QString root = testenv::makeTempDir();
  const QString package = fixtures::savedProject(root, 1)->fileURL();
  fixtures::repeatFirstPhoto(package, QVSProjectPackage::kMaxPhotoRecords + 1);
  convertRecordToXml(package);
  platform::Error error;
  EXPECT_FALSE(QVSCurrentDocument::initWithContentsOfURL(package, &error));
  EXPECT_TRUE(error.text().contains(QLocale().toString(qlonglong(QVSProjectPackage::kMaxPhotoRecords))))
      << error.text().toStdString();
}
