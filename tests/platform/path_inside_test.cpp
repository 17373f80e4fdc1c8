// "Does this path lie inside that folder", judged on real folders with links,
// names that share a prefix, ".." and files that do not exist yet.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/files/path_inside.h"
#include "tests/support/test_environment.h"

namespace {

using platform::FolderItself;

TEST(PathInside, JudgesResolvedPathsComponentByComponent) {
  // root/
  //   Trip.vimmerly/Resources/photos/a.jpg
  //   Trip.vimmerly/Resources/out -> root/elsewhere   (a link leading out)
  //   Trip.vimmerly/Resources/gone -> root/elsewhere/gone.jpg  (leading nowhere)
  //   Trip.vimmerly2/x.jpg                            (a name sharing a prefix)
  //   elsewhere/b.jpg
  //   in -> root/Trip.vimmerly                        (a link leading in)
  const QString root = platform::resolvedPath(testenv::makeTempDir(QStringLiteral("inside")));
  const QString package = root + "/Trip.vimmerly";
  ASSERT_TRUE(QDir().mkpath(package + "/Resources/photos"));
  ASSERT_TRUE(QDir().mkpath(root + "/Trip.vimmerly2"));
  ASSERT_TRUE(QDir().mkpath(root + "/elsewhere"));
  for (const QString& f : {package + "/Resources/photos/a.jpg", root + "/Trip.vimmerly2/x.jpg",
                           root + "/elsewhere/b.jpg"}) {
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QFile::link(root + "/elsewhere", package + "/Resources/out"));
  ASSERT_TRUE(QFile::link(package, root + "/in"));
  ASSERT_TRUE(QFile::link(root + "/elsewhere/gone.jpg", package + "/Resources/gone"));

  struct Case {
    const char* name;
    QString path, folder;
    FolderItself itself;
    bool inside;
  };
  const Case cases[] = {
      {"a file in a subfolder", package + "/Resources/photos/a.jpg", package, FolderItself::Outside, true},
      {"a direct child", package + "/Resources", package, FolderItself::Outside, true},
      {"the folder itself, not counted", package, package, FolderItself::Outside, false},
      {"the folder itself, counted", package, package, FolderItself::Inside, true},
      {"the folder with a trailing slash", package + "/Resources", package + "/", FolderItself::Outside, true},
      {"a sibling sharing the name's prefix", root + "/Trip.vimmerly2/x.jpg", package, FolderItself::Outside, false},
      {"the parent", root, package, FolderItself::Inside, false},
      {"a file not written yet", package + "/Resources/photos/new.jpg", package, FolderItself::Outside, true},
      {"a file not written yet in a missing folder", package + "/Resources/movies/new.mov", package, FolderItself::Outside, true},
      {"dot-dot leading out", package + "/Resources/../../elsewhere/b.jpg", package, FolderItself::Outside, false},
      {"dot-dot staying in", package + "/Resources/../Resources/photos/a.jpg", package, FolderItself::Outside, true},
      {"a link inside leading out", package + "/Resources/out/b.jpg", package, FolderItself::Outside, false},
      {"a missing file behind a link leading out", package + "/Resources/out/new.jpg", package, FolderItself::Outside, false},
      {"dot-dot after a link leading out, file not written yet", package + "/Resources/out/../new.jpg", package, FolderItself::Outside, false},
      {"a link leading nowhere outside", package + "/Resources/gone", package, FolderItself::Outside, false},
      {"a link outside leading in", root + "/in/Resources/photos/a.jpg", package, FolderItself::Outside, true},
      {"the folder named through a link", package + "/Resources/photos/a.jpg", root + "/in", FolderItself::Outside, true},
      {"a relative path", QStringLiteral("Resources/photos/a.jpg"), package, FolderItself::Outside, false},
      {"everything lies inside the root", package, QStringLiteral("/"), FolderItself::Outside, true},
      {"the root is not inside itself", QStringLiteral("/"), QStringLiteral("/"), FolderItself::Outside, false},
      {"an empty path", QString(), package, FolderItself::Inside, false},
      {"an empty folder", package, QString(), FolderItself::Inside, false},
  };
  // A relative path is taken from the working folder, which is not the package.
  ASSERT_TRUE(QDir::setCurrent(root + "/elsewhere"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::isInsideFolder(c.path, c.folder, c.itself), c.inside)
        << c.path.toStdString() << " in " << c.folder.toStdString();
  }
}

TEST(PathInside, ResolvedPathsAreNotLookedUp) {
  // An entry that is itself a link is judged by its own name: a clean-up
  // that removes the link must not follow it.
  const QString root = platform::resolvedPath(testenv::makeTempDir(QStringLiteral("inside")));
  ASSERT_TRUE(QDir().mkpath(root + "/media"));
  ASSERT_TRUE(QDir().mkpath(root + "/target"));
  ASSERT_TRUE(QFile::link(root + "/target", root + "/media/link"));
  struct Case {
    const char* name;
    QString path, folder;
    FolderItself itself;
    bool inside;
  };
  const Case cases[] = {
      {"the link's own name", root + "/media/link", root + "/media", FolderItself::Outside, true},
      {"below the link's name", root + "/media/link/x", root + "/media/link", FolderItself::Outside, true},
      {"the link's name as itself", root + "/media/link", root + "/media/link", FolderItself::Inside, true},
      {"its target is elsewhere", root + "/target/x", root + "/media", FolderItself::Outside, false},
      {"a prefix of a component", root + "/media2/x", root + "/media", FolderItself::Outside, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::isResolvedPathInside(c.path, c.folder, c.itself), c.inside);
  }
}

TEST(PathInside, ResolvesWhatExistsAndKeepsTheRest) {
  const QString root = platform::resolvedPath(testenv::makeTempDir(QStringLiteral("inside")));
  ASSERT_TRUE(QDir().mkpath(root + "/real/sub"));
  ASSERT_TRUE(QFile::link(root + "/real", root + "/alias"));
  ASSERT_TRUE(QFile::link(root + "/real/sub", root + "/deep"));
  struct Case {
    const char* name;
    QString path, resolved;
  };
  const Case cases[] = {
      {"an existing folder through a link", root + "/alias/sub", root + "/real/sub"},
      {"a missing file through a link", root + "/alias/sub/new.mov", root + "/real/sub/new.mov"},
      {"missing folders below a link", root + "/alias/a/b/c", root + "/real/a/b/c"},
      {"dot-dot and doubled slashes", root + "/alias//sub/../sub/./x", root + "/real/sub/x"},
      {"dot-dot after a link climbs from its target", root + "/deep/../x", root + "/real/x"},
      {"dot-dot after a missing folder", root + "/real/sub/up/../../x", root + "/real/x"},
      {"empty", QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::resolvedPath(c.path), c.resolved);
  }
}

}  // namespace

// The entries of a folder that hold one of many paths, by name: whole
// components only, the folder itself and paths elsewhere count for none.
TEST(PathInside, NamesTheEntriesThatHoldAnyOfThePaths) {
  const QString folder = QStringLiteral("/p/Trip.vimmerly/Resources/photos");
  const QStringList paths{folder + "/A/a.jpg",       folder + "/A/b.jpg", folder + "/B",
                          folder + "/C/deep/c.jpg",  folder,              folder + "x/D/d.jpg",
                          QStringLiteral("/elsewhere/E/e.jpg"), QString()};
  EXPECT_EQ(platform::namesOfEntriesHolding(folder, paths), (QSet<QString>{"A", "B", "C"}));
  EXPECT_TRUE(platform::namesOfEntriesHolding(QString(), paths).isEmpty());
  EXPECT_EQ(platform::namesOfEntriesHolding(QStringLiteral("/"), {QStringLiteral("/tmp/x")}), QSet<QString>{"tmp"});
}
