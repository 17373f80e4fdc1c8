// Sort orders and selection filters of the photo grid, with real files for
// capture dates and colours.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimeZone>
#include <cstring>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "app/QVSPhotoGridSorting.h"
#include "model/QVSImageCategory.h"
#include "platform/image/image_source.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/jpeg_codings.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/row_pictures.h"
#include "tests/support/test_environment.h"

namespace S = QVSPhotoGridSorting;

namespace {

QVSPhotoPtr photo(const QString& title, QSizeF size = QSizeF(100, 100)) {
  auto p = std::make_shared<QVSPhoto>();
  p->setTitle(title);
  p->setSize(size);
  return p;
}

QStringList titles(const QList<QVSPhotoPtr>& list) {
  QStringList out;
  for (const auto& p : list) out << p->title();
  return out;
}

platform::ArchiveDate archiveDate(const QDateTime& d) {
  return platform::ArchiveDate{double(d.toMSecsSinceEpoch()) / 1000.0 - 978307200.0};
}

}  // namespace

TEST(GridSorting, SortTable) {
  struct Case {
    const char* name;
    QStringList titles;
    std::function<void(QList<QVSPhotoPtr>&)> prepare;
    std::function<void(QList<QVSPhotoPtr>&)> sort;
    QStringList expected;
  } cases[] = {
      {"titles: case-insensitive, numbers by value", {"IMG_10", "img_2", "IMG_1"}, nullptr, S::sortByTitle,
       {"IMG_1", "img_2", "IMG_10"}},
      {"titles: leading zeros and longer runs", {"b100", "B020", "b3", "a"}, nullptr, S::sortByTitle,
       {"a", "b3", "B020", "b100"}},
      {"dates: earlier first, equal dates by title",
       {"late", "z-same", "early", "a-same"},
       [](QList<QVSPhotoPtr>& l) {
         const QDateTime base(QDate(2020, 5, 1), QTime(12, 0), QTimeZone::utc());
         l[0]->setDateCreated(archiveDate(base.addDays(3)));
         l[1]->setDateCreated(archiveDate(base.addDays(1)));
         l[2]->setDateCreated(archiveDate(base));
         l[3]->setDateCreated(archiveDate(base.addDays(1)));
       },
       S::sortByDate,
       {"early", "a-same", "z-same", "late"}},
  };
  for (const auto& c : cases) {
    QList<QVSPhotoPtr> list;
    for (const auto& t : c.titles) list << photo(t);
    if (c.prepare) c.prepare(list);
    c.sort(list);
    EXPECT_EQ(titles(list), c.expected) << c.name;
  }
}

TEST(GridSorting, CaptureDateComesFromExifElseFromTheFilesTime) {
  const QString dir = testenv::makeTempDir();
  const QString withExif = dir + "/exif.jpg", withoutExif = dir + "/plain.png";
  ASSERT_TRUE(testenv::writeJpeg(withExif, testenv::cornerMarkedImage(64, 48), 1, "2019:07:04 10:30:00"));
  ASSERT_TRUE(testenv::cornerMarkedImage(64, 48).save(withoutExif));
  const QDateTime exif = S::dateOfExifOrCreationDate(withExif);
  EXPECT_EQ(exif, QDateTime(QDate(2019, 7, 4), QTime(10, 30, 0)));
  const QDateTime fileTime = S::dateOfExifOrCreationDate(withoutExif);
  ASSERT_TRUE(fileTime.isValid());
  EXPECT_LT(std::abs(fileTime.secsTo(QDateTime::currentDateTime())), 600);
  EXPECT_FALSE(S::dateOfExifOrCreationDate(dir + "/missing.jpg").isValid());

  // Sorted by those dates, the 2019 photo comes first.
  auto a = photo("plain.png"), b = photo("exif.jpg");
  a->setDateCreated(archiveDate(fileTime));
  b->setDateCreated(archiveDate(exif));
  QList<QVSPhotoPtr> list{a, b};
  S::sortByDate(list);
  EXPECT_EQ(titles(list), (QStringList{"exif.jpg", "plain.png"}));
}

TEST(GridSorting, FilterTable) {
  struct Case {
    QList<QSizeF> sizes;
    QList<int> smallest, portraits, landscapes;
  } cases[] = {
      {{QSizeF(100, 50), QSizeF(50, 100), QSizeF(200, 200)}, {0, 1}, {1}, {0}},
      {{QSizeF(100, 100)}, {0}, {}, {}},
      {{QSizeF(300, 200), QSizeF(10, 10), QSizeF(5, 30), QSizeF(10, 10)}, {1, 3}, {2}, {0}},
      {{}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    QList<QVSPhotoPtr> list;
    for (const auto& s : c.sizes) list << photo("p", s);
    EXPECT_EQ(S::smallestPhotoIndexes(list), c.smallest);
    EXPECT_EQ(S::portraitIndexes(list), c.portraits);
    EXPECT_EQ(S::landscapeIndexes(list), c.landscapes);
  }
}

TEST(GridSorting, MergeSortStaysWithinTheListWhateverTheComparisonAnswers) {
  // Comparisons that are no order at all: a coin, always ascending, always
  // descending, and one that contradicts itself by position.
  std::mt19937 coin(7);
  std::vector<S::Comparison> comparisons = {
      [&](const QVSPhotoPtr&, const QVSPhotoPtr&) {
        return coin() % 2 ? QVSComparisonResult::orderedAscending : QVSComparisonResult::orderedDescending;
      },
      [](const QVSPhotoPtr&, const QVSPhotoPtr&) { return QVSComparisonResult::orderedAscending; },
      [](const QVSPhotoPtr&, const QVSPhotoPtr&) { return QVSComparisonResult::orderedDescending; },
      [](const QVSPhotoPtr& a, const QVSPhotoPtr& b) {
        return (a->title().size() + b->title().size()) % 3 ? QVSComparisonResult::orderedAscending
                                                           : QVSComparisonResult::orderedSame;
      },
  };
  for (int n : {0, 1, 2, 3, 17, 1000}) {
    for (const auto& compare : comparisons) {
      QList<QVSPhotoPtr> list;
      for (int i = 0; i < n; ++i) list << photo(QString(i % 7 + 1, QChar('x')) + QString::number(i));
      const std::set<QVSPhoto*> before = [&] {
        std::set<QVSPhoto*> s;
        for (auto& p : list) s.insert(p.get());
        return s;
      }();
      S::mergeSort(list, compare);
      std::set<QVSPhoto*> after;
      for (auto& p : list) after.insert(p.get());
      EXPECT_EQ(list.size(), n);
      EXPECT_EQ(after, before) << "the sort lost or duplicated photos";
    }
  }
}

TEST(GridSorting, ShuffleIsAPermutationAndReachesEveryOrder) {
  std::mt19937_64 generator(42);
  std::map<QString, int> seen;
  for (int round = 0; round < 3000; ++round) {
    QList<QVSPhotoPtr> list{photo("a"), photo("b"), photo("c")};
    S::shuffle(list, generator);
    ++seen[titles(list).join("")];
  }
  ASSERT_EQ(seen.size(), 6u) << "every order of three photos appears";
  for (const auto& [order, count] : seen) EXPECT_GT(count, 350) << order.toStdString();
}

TEST(GridSorting, ColoursAreComputedOnlyWhereMissingAndACancelStopsTheWork) {
  const QString dir = testenv::makeTempDir();
  const QList<QColor> colors = {Qt::blue, Qt::red, Qt::green, QColor(255, 255, 0), QColor(128, 0, 255)};
  QList<QVSPhotoPtr> list;
  for (int i = 0; i < colors.size(); ++i) {
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(colors[i]);
    const QString path = dir + QString("/c%1.jpg").arg(i);
    ASSERT_TRUE(testenv::writeJpeg(path, image, 0, {}, 98));
    auto p = photo(QString("c%1").arg(i));
    p->setPhotoURL(path);
    list << p;
  }
  // One colour is known already: it is kept and not computed again.
  list[4]->setAverageImageColor(platform::RGBColor{0.5, 0.5, 0.5, 1});

  std::atomic<bool> cancelled{true};
  EXPECT_EQ(S::computeMissingColors(list, cancelled, nullptr), 0);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(list[i]->averageImageColor().has_value());

  cancelled = false;
  std::atomic<int> reports{0};
  EXPECT_EQ(S::computeMissingColors(list, cancelled, [&](const QVSPhotoPtr&) { ++reports; }), 4);
  EXPECT_EQ(reports.load(), 4);
  EXPECT_EQ(*list[4]->averageImageColor(), (platform::RGBColor{0.5, 0.5, 0.5, 1}));
  EXPECT_EQ(S::computeMissingColors(list, cancelled, nullptr), 0) << "nothing left to compute";

  // Hue order: red (0), yellow, green, blue, purple; the grey (hue 0, no saturation) first.
  S::sortByColor(list);
  EXPECT_EQ(titles(list), (QStringList{"c4", "c1", "c3", "c2", "c0"}));
}

namespace {

// The process's resident set now and its peak since resetPeakMemory(), in
// bytes (/proc/self/status), -1 when unknown.
qint64 statusBytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong() << 10;
  return -1;
}

bool resetPeakMemory() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace

// Large photos whose data ends early (16000x12000 JPEGs cut at 90 % of
// their bytes, copies broken off mid-transfer) cost the colour search a
// bounded memory: their small decode fails and is not retried at full size
// (768 MB each, one per core), and the decodes together stay within the
// search's memory, whatever the cores. They sort where an unreadable photo
// sorts; a good photo beside them gets its colour.
TEST(GridSorting, ColourSearchOverLargeDamagedPhotosStaysWithinItsMemory) {
  const QString dir = testenv::makeTempDir();
  const QSize large(16000, 12000);
  const QString whole = dir + "/whole.jpg";
  ASSERT_TRUE(testenv::writeLargeJpeg(whole, large, [&](int y, unsigned char* rgb) {
    for (int x = 0; x < large.width(); ++x, rgb += 3) {
      rgb[0] = uchar(x * 255 / large.width());
      rgb[1] = uchar(y * 255 / large.height());
      rgb[2] = uchar(((x ^ y) >> 3) & 0x7f);
    }
  }));
  QList<QVSPhotoPtr> list;
  for (int i = 0; i < 3; ++i) {
    const QString path = dir + QString("/damaged%1.jpg").arg(i);
    ASSERT_TRUE(testenv::writeCutCopy(whole, path, QFileInfo(whole).size() * 9 / 10));
    auto p = photo(QString("damaged%1").arg(i));
    p->setPhotoURL(path);
    list << p;
  }
  QFile::remove(whole);
  QImage blue(160, 120, QImage::Format_RGB32);
  blue.fill(QColor(20, 60, 230));
  ASSERT_TRUE(testenv::writeJpeg(dir + "/good.jpg", blue, 0, {}, 98));
  auto good = photo("good");
  good->setPhotoURL(dir + "/good.jpg");
  list.insert(1, good);
  QFile text(dir + "/unreadable.jpg");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly) && text.write("no picture here\n") > 0);
  text.close();
  auto unreadable = photo("unreadable");
  unreadable->setPhotoURL(text.fileName());
  list.insert(3, unreadable);

  // The decode the colour takes: the photo at 1/8 of its size (2000x1500,
  // 12 MB), not the whole picture.
  const auto source = platform::ImageSource::open(list[0]->photoURL());
  ASSERT_TRUE(source);
  const qint64 decode = source->decodeMemory(QVSImageCategory::kAverageColorThumbnailSize);
  EXPECT_GE(decode, qint64(2000) * 1500 * 4);
  EXPECT_LE(decode, qint64(2000) * 1500 * 4 + (qint64(8) << 20));

  ASSERT_TRUE(resetPeakMemory());
  const qint64 before = statusBytes("VmRSS:");
  ASSERT_GT(before, 0);
  std::atomic<bool> cancelled{false};
  qint64 held = -1;
  EXPECT_EQ(S::computeMissingColors(list, cancelled, nullptr, &held), 5);
  const qint64 peak = statusBytes("VmHWM:");
  EXPECT_GT(held, 0);
  EXPECT_LE(held, S::kColorSearchMemory);
  // What the process held beyond its resident set before: the decodes, and
  // some room for the workers' stacks and the allocator.
  EXPECT_LE(peak - before, S::kColorSearchMemory + (qint64(32) << 20))
      << "the colour search peaked at " << (peak - before) / (1 << 20) << " MB over the " << before / (1 << 20)
      << " MB resident before it";

  const platform::RGBColor black{0, 0, 0, 1};
  for (const QString title : {"damaged0", "damaged1", "damaged2", "unreadable"})
    for (const auto& p : list)
      if (p->title() == title) EXPECT_EQ(p->averageImageColor(), black) << title.toStdString();
  const auto colour = good->averageImageColor();
  ASSERT_TRUE(colour.has_value());
  EXPECT_NEAR(colour->blue, 230 / 255.0, 0.03);
  EXPECT_LT(colour->red, 0.2);

  // Where an unreadable photo sorts: first, in their order, before the good one.
  S::sortByColor(list);
  EXPECT_EQ(titles(list), (QStringList{"damaged0", "damaged1", "unreadable", "damaged2", "good"}));
}

// Large photos the grid shows get their own colour, not black: a solid
// white and a solid red 16384x16384 PNG and a red 36-megapixel 16-bit TIFF
// (a camera's export), each decoded small from its rows.
TEST(GridSorting, LargePhotosGetTheirColour) {
  const QString dir = testenv::makeTempDir();
  const QRgb white = qRgb(255, 255, 255), red = qRgb(230, 20, 20);
  struct Large {
    const char* title;
    QSize size;
    QRgb colour;
    bool tiff;
  };
  const Large larges[] = {{"white", QSize(16384, 16384), white, false},
                          {"red", QSize(16384, 16384), red, false},
                          {"camera", QSize(7360, 4912), red, true}};
  QList<QVSPhotoPtr> list;
  for (const Large& large : larges) {
    const QString path = dir + QStringLiteral("/%1.%2").arg(QLatin1String(large.title), large.tiff ? "tif" : "png");
    const testenv::TwoBands solid{large.colour, large.colour};
    ASSERT_TRUE(large.tiff ? testenv::writeRowsTiff(path, large.size, 16, false, solid)
                           : testenv::writeRowsPng(path, large.size, 8, solid));
    auto p = photo(QLatin1String(large.title), QSizeF(large.size));
    p->setPhotoURL(path);
    list << p;
  }
  std::atomic<bool> cancelled{false};
  EXPECT_EQ(S::computeMissingColors(list, cancelled, nullptr), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(larges[i].title);
    const auto colour = list[i]->averageImageColor();
    ASSERT_TRUE(colour.has_value());
    EXPECT_NEAR(colour->red, qRed(larges[i].colour) / 255.0, 0.03);
    EXPECT_NEAR(colour->green, qGreen(larges[i].colour) / 255.0, 0.03);
    EXPECT_NEAR(colour->blue, qBlue(larges[i].colour) / 255.0, 0.03);
  }
}

// A colour search whose photo waits for decode memory that another holder
// does not give back (the grid drawing large photos) ends soon after it is
// stopped, leaving that photo without a colour; with the memory free again
// the next search gives it its colour.
TEST(GridSorting, AStopEndsAColourSearchWaitingForDecodeMemory) {
  const QString dir = testenv::makeTempDir();
  QImage image(80, 60, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QString path = dir + QStringLiteral("/waits.jpg");
  ASSERT_TRUE(testenv::writeJpeg(path, image, 0, {}, 98));
  auto waiter = photo(QStringLiteral("waits"));
  waiter->setPhotoURL(path);
  const QList<QVSPhotoPtr> list{waiter};

  platform::MemoryBudget& budget = platform::imageDecodeMemory();
  ASSERT_EQ(budget.waiting(), 0);
  auto holder = std::make_unique<platform::MemoryReservation>(budget, budget.total() - budget.held());
  ASSERT_TRUE(holder->ok());

  std::atomic<bool> cancelled{false};
  std::promise<int> ended;
  std::future<int> result = ended.get_future();
  std::thread search([&] { ended.set_value(S::computeMissingColors(list, cancelled, nullptr)); });
  // The search reaches the wait (a generous limit on a hang).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (budget.waiting() == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(budget.waiting(), 1) << "the photo waits for the memory the holder has";

  cancelled = true;
  const bool endedInTime = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(holder->ok()) << "the holder still holds";
  holder.reset();  // lets a search that did not stop end, so the test ends
  search.join();
  ASSERT_TRUE(endedInTime) << "the search ended while the memory was still held";
  EXPECT_EQ(result.get(), 0);
  EXPECT_FALSE(waiter->averageImageColor().has_value()) << "no colour for the photo stopped in its wait";
  EXPECT_EQ(budget.waiting(), 0);

  cancelled = false;
  EXPECT_EQ(S::computeMissingColors(list, cancelled, nullptr), 1);
  ASSERT_TRUE(waiter->averageImageColor().has_value());
  EXPECT_NEAR(waiter->averageImageColor()->red, 1.0, 0.05);
}
