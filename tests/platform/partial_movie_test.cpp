// A partial movie is removed only when nobody writes it any more: one whose
// ID a living process claims stays (another run is writing it), and goes
// once the claim does; names of any other shape are never touched.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/ipc/partial_movie.h"
#include "tests/support/test_environment.h"

namespace ipc = platform::ipc;

TEST(PartialMovie, OneBeingWrittenStaysUntilItsClaimEnds) {
  const QString dir = testenv::makeTempDir(QStringLiteral("partial"));
  auto claim = std::make_unique<ipc::PartialMovieClaim>();
  ASSERT_TRUE(claim->isHeld());
  const QString name = ipc::partialMovieFileName(QStringLiteral("Trip.mov"), claim->id());
  EXPECT_EQ(ipc::partialMovieID(name), claim->id());
  QFile file(QDir(dir).filePath(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_TRUE(ipc::isPartialMovieClaimed(claim->id()));
  EXPECT_TRUE(ipc::removeAbandonedPartialMovies(dir).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(file.fileName()));
  // A second claim never takes a living one's ID.
  const ipc::PartialMovieClaim other;
  EXPECT_NE(other.id(), claim->id());
  claim.reset();
  EXPECT_FALSE(ipc::isPartialMovieClaimed(ipc::partialMovieID(name)));
  EXPECT_EQ(ipc::removeAbandonedPartialMovies(dir), QStringList{name});
  EXPECT_FALSE(QFileInfo::exists(file.fileName()));
}

TEST(PartialMovie, OnlyNamesOfExactlyItsShapeAreOnes) {
  struct Case {
    const char* name;
    const char* id;
  };
  for (const Case& c : {Case{".Trip.mov.5e7774d825c2.partial", "5e7774d825c2"},
                        Case{".a.b.mov.000000000000.partial", "000000000000"},
                        Case{".Trip.mov.partial", ""},
                        Case{"Trip.mov.5e7774d825c2.partial", ""},
                        Case{"..5e7774d825c2.partial", ""},
                        Case{".Trip.mov.5E7774D825C2.partial", ""},
                        Case{".Trip.mov.5e7774d825c2x.partial", ""},
                        Case{".Trip.mov.5e7774d825c2.partial~", ""}}) {
    EXPECT_EQ(ipc::partialMovieID(QString::fromUtf8(c.name)), QString::fromLatin1(c.id)) << c.name;
  }
}
