// Sort orders and selection filters of the photo grid, with real files for
// capture dates and colours.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTimeZone>
#include <random>
#include <set>

#include "app/QVSPhotoGridSorting.h"
#include "tests/support/image_fixtures.h"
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
