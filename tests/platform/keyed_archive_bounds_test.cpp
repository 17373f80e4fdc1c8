// The keyed archive's bounds as the caller sets them, applied before the file
// is parsed, and the same archive in the XML property-list form (as a
// standard tool converts it: here Python's plistlib) read alike, under the
// same bounds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/archive/keyed_archive.h"
#include "tests/support/archive_names.h"
#include "tests/support/plist_xml.h"
#include "tests/support/test_environment.h"

namespace {

using namespace archivetest;

QByteArray asXml(const QByteArray& binary) {
  const QString dir = testenv::makeTempDir(QStringLiteral("xml"));
  const QString in = QDir(dir).filePath(QStringLiteral("in.plist"));
  const QString out = QDir(dir).filePath(QStringLiteral("out.plist"));
  QFile file(in);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(binary);
  file.close();
  testenv::plistToXml(in, out);
  QFile xml(out);
  return xml.open(QIODevice::ReadOnly) ? xml.readAll() : QByteArray();
}

ArchiveValue listOf(qsizetype entries, bool shared) {
  ArchiveArray list;
  for (qsizetype i = 0; i < entries; ++i)
    list.append(shared ? ArchiveValue(QByteArray("one photo")) : ArchiveValue(QByteArray::number(i)));
  ArchiveDictionary record;
  record.insert(QStringLiteral("photos"), ArchiveValue(list));
  record.insert(QStringLiteral("title"), ArchiveValue(QStringLiteral("Trip")));
  return ArchiveValue(record);
}

ArchiveAllowedClasses boundedTo(qsizetype entries) {
  ArchiveAllowedClasses allowed = ArchiveAllowedClasses::plainValues();
  allowed.maxArrayEntries = entries;
  return allowed;
}

// A value of every kind an archive holds, records included.
ArchiveValue everyKind() {
  ArchiveObject photo;
  photo.className = QStringLiteral("QVSPhoto");
  photo.fields.insert(QStringLiteral("title"), ArchiveValue(QStringLiteral("Grüße, 写真 & <tags>")));
  photo.fields.insert(QStringLiteral("duration"), ArchiveValue(2.5));
  photo.fields.insert(QStringLiteral("index"), ArchiveValue(qint64(-51919)));
  photo.fields.insert(QStringLiteral("shown"), ArchiveValue(true));
  ArchiveDictionary dictionary;
  dictionary.insert(QStringLiteral("photo"), ArchiveValue(photo));
  dictionary.insert(QStringLiteral("bytes"), ArchiveValue(QByteArray("\x00\x01\xff", 3)));
  dictionary.insert(QStringLiteral("colour"), ArchiveValue(RGBColor{0.25, 0.5, 0.75, 1.0}));
  dictionary.insert(QStringLiteral("list"), ArchiveValue(ArchiveArray{ArchiveValue(QStringLiteral("a")), ArchiveValue(),
                                                                      ArchiveValue(qint64(7))}));
  return ArchiveValue(dictionary);
}

}  // namespace

// Within the caller's bound an archive reads; past it, it is refused as
// listing too much before libplist parses it, whether the list names one
// object again and again or many, in either form.
TEST(KeyedArchiveBounds, ACallersBoundOnEntriesIsKeptBeforeTheFileIsParsed) {
  constexpr qsizetype kBound = 50;
  const struct {
    const char* name;
    qsizetype entries;
    bool shared;
    bool xml;
    bool reads;
  } cases[] = {
      {"at the bound", kBound, false, false, true},
      {"past the bound", kBound + 1, false, false, false},
      {"one object past the bound", kBound + 1, true, false, false},
      {"one object far past the bound", 200'000, true, false, false},
      {"xml at the bound", kBound, false, true, true},
      {"xml past the bound", kBound + 1, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray data = platform::archivedData(listOf(c.entries, c.shared));
    ASSERT_FALSE(data.isEmpty());
    if (c.xml) data = asXml(data);
    ASSERT_EQ(data.startsWith("<?xml"), c.xml);
    platform::Error error;
    const auto value = platform::unarchivedValue(data, boundedTo(kBound), &error);
    EXPECT_EQ(value.has_value(), c.reads) << error.text().toStdString();
    if (c.reads)
      EXPECT_EQ(value->dictionary()->value(QStringLiteral("photos")).array()->size(), c.entries);
    else
      EXPECT_EQ(error.code, platform::kArchiveTooManyEntries) << error.text().toStdString();
  }
}

// The bound holds for every container, not only the arrays the reader looks
// at, and for the object table as a whole: a record with more fields than
// the bound, or a table of more objects than such arrays could need.
TEST(KeyedArchiveBounds, EveryContainerAndTheObjectTableAreBounded) {
  constexpr qsizetype kBound = 10;
  ArchiveObject wide;
  wide.className = QStringLiteral("QVSPhoto");
  for (int i = 0; i < kBound + 1; ++i) wide.fields.insert(QStringLiteral("f%1").arg(i), ArchiveValue(qint64(i)));
  ArchiveArray lists;  // 600 lists of 10 distinct strings: 6,000 objects
  for (int i = 0; i < 600; ++i) {
    ArchiveArray list;
    for (int j = 0; j < kBound; ++j) list.append(ArchiveValue(QStringLiteral("%1-%2").arg(i).arg(j)));
    lists.append(ArchiveValue(list));
  }
  ArchiveDictionary many;
  many.insert(QStringLiteral("lists"), ArchiveValue(lists));
  const struct {
    const char* name;
    ArchiveValue value;
  } cases[] = {{"a record of more fields", ArchiveValue(wide)}, {"a table of more objects", ArchiveValue(many)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray data = platform::archivedData(c.value);
    platform::Error error;
    EXPECT_FALSE(platform::unarchivedValue(data, boundedTo(kBound).with(QStringLiteral("QVSPhoto")), &error));
    EXPECT_EQ(error.code, platform::kArchiveTooManyEntries) << error.text().toStdString();
    // Without a bound of the caller's, the same archive reads.
    EXPECT_TRUE(platform::unarchivedValue(data, ArchiveAllowedClasses::plainValues().with(QStringLiteral("QVSPhoto"))));
  }
}

// The XML form of an archive of every kind of value reads as the binary one.
TEST(KeyedArchiveBounds, TheXmlFormReadsAsTheBinaryOne) {
  const ArchiveValue value = everyKind();
  const QByteArray binary = platform::archivedData(value);
  const QByteArray xml = asXml(binary);
  ASSERT_TRUE(xml.startsWith("<?xml")) << xml.left(80).toStdString();
  const ArchiveAllowedClasses allowed = ArchiveAllowedClasses::plainValues().with(QStringLiteral("QVSPhoto"));
  platform::Error error;
  const auto fromXml = platform::unarchivedValue(xml, allowed, &error);
  ASSERT_TRUE(fromXml) << error.text().toStdString();
  const auto fromBinary = platform::unarchivedValue(binary, allowed);
  ASSERT_TRUE(fromBinary);
  EXPECT_EQ(*fromXml, *fromBinary);
  EXPECT_EQ(*fromXml, value);
}

// XML that would run away with the parser, or is no archive, is refused.
TEST(KeyedArchiveBounds, XmlThatIsNoArchiveOrTooDeepIsRefused) {
  QByteArray deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
  for (int i = 0; i < 200'000; ++i) deep += "<array>";
  for (int i = 0; i < 200'000; ++i) deep += "</array>";
  deep += "</plist>\n";
  const struct {
    const char* name;
    QByteArray data;
    const char* errorText;
  } cases[] = {
      {"deep nesting", deep, "nested too deeply"},
      {"not closed", "<?xml version=\"1.0\"?><plist><dict><key>a</key>", "not a keyed archive"},
      {"a plain list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
       "not a keyed archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Error error;
    EXPECT_FALSE(platform::unarchivedValue(c.data, ArchiveAllowedClasses::plainValues(), &error));
    EXPECT_TRUE(error.text().contains(c.errorText)) << error.text().toStdString();
  }
}
