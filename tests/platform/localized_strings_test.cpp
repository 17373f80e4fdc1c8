// The string tables: one key, one text. A key defined twice (in one file or
// in two fragments of a table) is refused and reported, and none of the
// tables we ship has one.
#include "platform/strings/localized_strings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/log/log.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(StringTables, EveryShippedTableDefinesEachKeyOnce) {
  const QStringList tables = platform::shippedStringTables();
  // The walk covers what the source tree ships, not an empty resource.
  const QStringList source = platform::shippedStringTables(QStringLiteral(VIMMERLY_SOURCE_DIR "/resources/strings"));
  ASSERT_FALSE(tables.isEmpty());
  EXPECT_EQ(tables, source);
  EXPECT_TRUE(tables.contains(QStringLiteral("Localizable")));
  for (const QString& table : tables) {
    const QStringList problems = platform::stringTableProblems(table);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
  }
}

TEST(StringTables, TheResultWindowAndTheShareHelperHaveTitlesOfTheirOwn) {
  // Both were read from one key, so one of them showed the other's title.
  EXPECT_EQ(platform::localizedString(QStringLiteral("ShareWindowTitle")), QStringLiteral("Your Movie"));
  EXPECT_EQ(platform::localizedString(QStringLiteral("ShareExtensionWindowTitle")), QStringLiteral("Add to Vimmerly"));
}

TEST(StringTables, AKeyDefinedTwiceIsRefusedAndNamed) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString r = root.path();
  // A table file and two fragments: "Title" in two fragments, "Twice" twice
  // in one file (a JSON object reader would silently keep one of them).
  writeFile(r + "/T.json", R"({"Own": "own text"})");
  writeFile(r + "/T/a.json", R"({"Title": "Your Movie", "Twice": "first"})");
  writeFile(r + "/T/b.json", "{\"Title\": \"Add to Vimmerly\",\n \"Twice\": \"x\", \"Twice\": \"y\"}");
  writeFile(r + "/U/bad.json", R"({"Number": 3, "Nested": {"a": "b"}, "List": ["a"]})");
  writeFile(r + "/U/broken.json", R"({"Open": "no end)");
  writeFile(r + "/U/array.json", R"(["a", "b"])");
  writeFile(r + "/clean.json", R"({"A": "a", "B": "b"})");

  EXPECT_EQ(platform::shippedStringTables(r), (QStringList{"T", "U", "clean"}));
  EXPECT_TRUE(platform::stringTableProblems("clean", r).isEmpty());

  const QStringList t = platform::stringTableProblems("T", r);
  EXPECT_EQ(t, (QStringList{
                   "T: key \"Title\" is defined twice: a.json, b.json",
                   "T: key \"Twice\" is defined twice: a.json, b.json",
                   "T: key \"Twice\" is defined twice: a.json, b.json",
               }));

  const QStringList u = platform::stringTableProblems("U", r);
  const QString all = u.join(QLatin1Char('\n'));
  EXPECT_TRUE(all.contains("array.json: the file is an array, not a table")) << all.toStdString();
  EXPECT_TRUE(all.contains("bad.json: the value of \"Number\" is a number, not a text")) << all.toStdString();
  EXPECT_TRUE(all.contains("bad.json: the value of \"Nested\" is an object, not a text")) << all.toStdString();
  EXPECT_TRUE(all.contains("bad.json: the value of \"List\" is an array, not a text")) << all.toStdString();
  EXPECT_TRUE(all.contains("broken.json: not JSON")) << all.toStdString();
  EXPECT_EQ(u.size(), 5) << all.toStdString();
}

TEST(StringTables, WithinOneFileTheRepeatIsSeen) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  writeFile(root.path() + "/V.json", "{\"K\": \"one\", \"K\": \"two\"}");
  EXPECT_EQ(platform::stringTableProblems("V", root.path()),
            QStringList{"V: key \"K\" is defined twice: V.json, V.json"});
}

}  // namespace
