// The free file name over real folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "model/QVSURLCategory.h"
#include "tests/support/test_environment.h"

namespace {

TEST(QVSURLCategory, FirstFreeNameNeverOverwrites) {
  const struct {
    QStringList files;     // made before the call
    QStringList folders;   // made before the call
    QStringList danglingLinks;
    const char* given;
    const char* expected;
  } cases[] = {
      {{}, {}, {}, "a.mov", "a.mov"},
      {{"a.mov"}, {}, {}, "a.mov", "a-2.mov"},
      {{"a.mov", "a-2.mov"}, {}, {}, "a.mov", "a-3.mov"},
      // Never "a-2-3.mov", whatever name was given.
      {{"Trip.mov", "Trip-2.mov", "Trip-2-2.mov"}, {}, {}, "Trip.mov", "Trip-3.mov"},
      {{"Trip"}, {}, {}, "Trip", "Trip-2"},
      {{"a.tar.gz"}, {}, {}, "a.tar.gz", "a.tar-2.gz"},
      {{".hidden"}, {}, {}, ".hidden", ".hidden-2"},
      // A folder or a link that points nowhere takes the name as well.
      {{}, {"Movie.mov"}, {}, "Movie.mov", "Movie-2.mov"},
      {{}, {}, {"b.mov"}, "b.mov", "b-2.mov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const QString dir = testenv::makeTempDir();
    for (const QString& f : c.files) {
      QFile file(dir + "/" + f);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const QString& f : c.folders) ASSERT_TRUE(QDir().mkpath(dir + "/" + f));
    for (const QString& f : c.danglingLinks) ASSERT_TRUE(QFile::link(dir + "/nowhere", dir + "/" + f));
    EXPECT_EQ(QVSURLCategory::URLForNotOverridingURL(dir + "/" + c.given), dir + "/" + c.expected);
  }
}

}  // namespace
