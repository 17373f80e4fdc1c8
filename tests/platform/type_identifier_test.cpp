// Type identifiers of real files: named by extension, sniffed by content when
// the name says nothing, project packages, and conformance.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/types/type_identifier.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_environment.h"

namespace {

using namespace platform::types;

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

struct FileCase {
  const char* name;
  QByteArray content;
  QString type;
  QStringList conformsTo;
  QStringList notConformsTo;
};

TEST(TypeIdentifier, FilesAreTypedAndConform) {
  const QString dir = testenv::makeTempDir();
  const QByteArray jpeg = [&] {
    testenv::writeJpeg(dir + "/seed.jpg", testenv::cornerMarkedImage(8, 8));
    QFile f(dir + "/seed.jpg");
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  const QByteArray junk("0123456789abcdef");
  const QList<FileCase> cases = {
      {"photo.jpg", jpeg, kJPEG, {kImage, kData, kContent, kItem}, {kAudio, kCameraRawImage}},
      {"PHOTO.JPEG", jpeg, kJPEG, {kImage}, {}},
      // No extension: the content decides.
      {"photo", jpeg, kJPEG, {kImage}, {}},
      {"a.png", junk, kPNG, {kImage}, {}},
      {"a.tiff", junk, kTIFF, {kImage}, {}},
      {"a.gif", junk, kGIF, {kImage}, {}},
      {"a.bmp", junk, kBMP, {kImage}, {}},
      {"a.ico", junk, kICO, {kImage}, {}},
      {"a.icns", junk, kICNS, {kImage}, {}},
      {"a.webp", junk, kWebP, {kImage}, {}},
      {"a.jp2", junk, kJPEG2000, {kImage}, {}},
      {"a.heic", junk, kHEIC, {kHEIF, kImage}, {}},
      {"a.heif", junk, kHEIF, {kImage}, {kHEIC}},
      {"shot.dng", junk, kCameraRawImage, {kImage}, {}},
      {"shot.NEF", junk, kCameraRawImage, {kImage}, {}},
      {"shot.cr2", junk, kCameraRawImage, {kImage}, {}},
      // Types outside our table still conform through their MIME type.
      {"a.tga", junk, QStringLiteral("image/x-tga"), {kImage, kData}, {kJPEG}},
      {"song.mp3", QByteArray("ID3\x03\0\0\0\0\0\0", 10), kMP3, {kAudio, kAudiovisualContent, kData}, {kImage}},
      {"song.m4a", junk, kMPEG4Audio, {kAudio}, {}},
      {"song.aiff", junk, kAIFFAudio, {kAIFCAudio, kAudio}, {}},
      {"song.aif", junk, kAIFFAudio, {kAudio}, {}},
      {"song.aifc", junk, kAIFCAudio, {kAudio}, {kAIFFAudio}},
      {"song.caf", junk, kCoreAudioFormat, {kAudio}, {}},
      {"song.CAF", junk, kCoreAudioFormat, {kAudio}, {}},
      {"song.wav", junk, kWaveformAudio, {kAudio}, {}},
      {"movie.mov", junk, kQuickTimeMovie, {kMovie, kAudiovisualContent}, {kAudio}},
      {"notes.txt", QByteArray("hello\n"), kPlainText, {kText, kData}, {kImage}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir + "/" + c.name;
    writeBytes(path, c.content);
    const QString type = typeOfFile(path);
    EXPECT_EQ(type, c.type);
    EXPECT_TRUE(conformsTo(type, type));
    for (const QString& parent : c.conformsTo) EXPECT_TRUE(conformsTo(type, parent)) << parent.toStdString();
    for (const QString& other : c.notConformsTo) EXPECT_FALSE(conformsTo(type, other)) << other.toStdString();
  }
}

TEST(TypeIdentifier, FoldersPackagesAndMissingFiles) {
  const QString dir = testenv::makeTempDir();
  ASSERT_TRUE(QDir().mkpath(dir + "/Trip.vimmerly"));
  ASSERT_TRUE(QDir().mkpath(dir + "/Old.VIMMERLY"));
  ASSERT_TRUE(QDir().mkpath(dir + "/plain"));

  EXPECT_EQ(typeOfFile(dir + "/Trip.vimmerly"), kVimmerlyProject);
  EXPECT_EQ(typeOfFile(dir + "/Old.VIMMERLY"), kVimmerlyProject);
  EXPECT_TRUE(conformsTo(kVimmerlyProject, kPackage));
  EXPECT_TRUE(conformsTo(kVimmerlyProject, kDirectory));
  EXPECT_FALSE(conformsTo(kVimmerlyProject, kData));
  EXPECT_EQ(typeOfFile(dir + "/plain"), kFolder);
  EXPECT_FALSE(conformsTo(kFolder, kPackage));

  // A file named like a package is no package.
  writeBytes(dir + "/fake.vimmerly", "x");
  EXPECT_NE(typeOfFile(dir + "/fake.vimmerly"), kVimmerlyProject);

  EXPECT_EQ(typeOfFile(dir + "/missing.jpg"), QString());
  EXPECT_EQ(typeOfFile(QString()), QString());
  EXPECT_FALSE(conformsTo(QString(), kItem));
  EXPECT_FALSE(conformsTo(kJPEG, QString()));
}

TEST(TypeIdentifier, ExtensionsAndMimeTypes) {
  EXPECT_EQ(typeForFilenameExtension("jpg"), kJPEG);
  EXPECT_EQ(typeForFilenameExtension("CAF"), kCoreAudioFormat);
  EXPECT_EQ(typeForFilenameExtension("m4a"), kMPEG4Audio);
  EXPECT_EQ(typeForFilenameExtension("no-such-extension"), kData);
  EXPECT_EQ(typeForMimeType("audio/x-m4a"), kMPEG4Audio);  // an alias
  EXPECT_EQ(typeForMimeType("audio/x-caf"), kCoreAudioFormat);
  EXPECT_EQ(mimeTypeForType(kMP3), "audio/mpeg");
  EXPECT_EQ(mimeTypeForType(kVimmerlyProject), QString());
  EXPECT_TRUE(filenameExtensionsForType(kJPEG).contains("jpg"));
  EXPECT_EQ(filenameExtensionsForType(kCoreAudioFormat), QStringList{"caf"});
  for (const QString& type : {kMP3, kMPEG4Audio, kAIFFAudio, kAIFCAudio, kCoreAudioFormat, kWaveformAudio})
    EXPECT_TRUE(conformsTo(type, kAudio)) << type.toStdString();
}

}  // namespace
