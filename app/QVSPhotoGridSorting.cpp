#include "app/QVSPhotoGridSorting.h"

#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "model/QVSImageCategory.h"
#include "platform/image/image_source.h"
#include "platform/memory/memory_budget.h"

namespace QVSPhotoGridSorting {
namespace {

QVSComparisonResult order(int c) {
  return c < 0 ? QVSComparisonResult::orderedAscending
               : (c > 0 ? QVSComparisonResult::orderedDescending : QVSComparisonResult::orderedSame);
}

// Case-insensitive comparison in which each run of decimal digits counts by
// its value. Characters are compared by their case-folded code, not by a
// locale's collation, so the order is the same for every user.
int compareNumericCaseInsensitive(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  const qsizetype n = a.size(), m = b.size();
  while (i < n && j < m) {
    const QChar ca = a.at(i), cb = b.at(j);
    if (ca.isDigit() && cb.isDigit() && ca.digitValue() >= 0 && cb.digitValue() >= 0) {
      qsizetype ei = i, ej = j;
      while (ei < n && a.at(ei).isDigit() && a.at(ei).digitValue() >= 0) ++ei;
      while (ej < m && b.at(ej).isDigit() && b.at(ej).digitValue() >= 0) ++ej;
      // Compare the values without converting: skip leading zeros, then the
      // longer run is the larger number, then digit by digit.
      qsizetype si = i, sj = j;
      while (si < ei - 1 && a.at(si).digitValue() == 0) ++si;
      while (sj < ej - 1 && b.at(sj).digitValue() == 0) ++sj;
      const qsizetype la = ei - si, lb = ej - sj;
      if (la != lb) return la < lb ? -1 : 1;
      for (qsizetype k = 0; k < la; ++k) {
        const int da = a.at(si + k).digitValue(), db = b.at(sj + k).digitValue();
        if (da != db) return da < db ? -1 : 1;
      }
      i = ei;
      j = ej;
      continue;
    }
    const char32_t fa = QChar::toCaseFolded(char32_t(ca.unicode()));
    const char32_t fb = QChar::toCaseFolded(char32_t(cb.unicode()));
    if (fa != fb) return fa < fb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < n) return 1;
  if (j < m) return -1;
  return 0;
}

}  // namespace

QVSComparisonResult compareTitles(const QVSPhotoPtr& a, const QVSPhotoPtr& b) {
  const QString ta = a ? a->title() : QString();
  const QString tb = b ? b->title() : QString();
  if (ta.isEmpty() || tb.isEmpty()) return QVSComparisonResult::orderedSame;
  return order(compareNumericCaseInsensitive(ta, tb));
}

QVSComparisonResult compareDates(const QVSPhotoPtr& a, const QVSPhotoPtr& b) {
  const auto da = a ? a->dateCreated() : std::nullopt;
  const auto db = b ? b->dateCreated() : std::nullopt;
  if (!da || !db) return QVSComparisonResult::orderedSame;
  if (da->secondsSinceReferenceDate < db->secondsSinceReferenceDate) return QVSComparisonResult::orderedAscending;
  if (da->secondsSinceReferenceDate > db->secondsSinceReferenceDate) return QVSComparisonResult::orderedDescending;
  return compareTitles(a, b);
}

QVSComparisonResult compareColors(const QVSPhotoPtr& a, const QVSPhotoPtr& b) {
  const auto ca = a ? a->averageImageColor() : std::nullopt;
  const auto cb = b ? b->averageImageColor() : std::nullopt;
  // Every photo has its colour when the colour sort sorts; a photo without
  // one (none should be left) goes first rather than anywhere.
  if (!ca) return cb ? QVSComparisonResult::orderedAscending : QVSComparisonResult::orderedSame;
  if (!cb) return QVSComparisonResult::orderedDescending;
  return QVSColorCategory::compareHSB(*ca, cb);
}

void mergeSort(QList<QVSPhotoPtr>& photos, const Comparison& compare) {
  const qsizetype n = photos.size();
  if (n < 2) return;
  std::vector<QVSPhotoPtr> from(photos.begin(), photos.end());
  std::vector<QVSPhotoPtr> to(static_cast<size_t>(n));
  // Bottom-up: runs of width 1, 2, 4... merged from `from` into `to`. Every
  // index stays within [0, n), and each pass takes exactly n steps.
  for (qsizetype width = 1; width < n; width *= 2) {
    for (qsizetype left = 0; left < n; left += 2 * width) {
      const qsizetype mid = std::min(left + width, n), right = std::min(left + 2 * width, n);
      qsizetype i = left, j = mid, k = left;
      while (i < mid && j < right) {
        // The left run wins ties: the sort is stable.
        if (compare(from[size_t(j)], from[size_t(i)]) == QVSComparisonResult::orderedAscending)
          to[size_t(k++)] = from[size_t(j++)];
        else
          to[size_t(k++)] = from[size_t(i++)];
      }
      while (i < mid) to[size_t(k++)] = from[size_t(i++)];
      while (j < right) to[size_t(k++)] = from[size_t(j++)];
    }
    std::swap(from, to);
  }
  for (qsizetype i = 0; i < n; ++i) photos[i] = std::move(from[size_t(i)]);
}

void shuffle(QList<QVSPhotoPtr>& photos, std::mt19937_64& generator) {
  for (qsizetype i = photos.size() - 1; i > 0; --i) {
    std::uniform_int_distribution<qsizetype> pick(0, i);
    const qsizetype j = pick(generator);
    if (j != i) std::swap(photos[i], photos[j]);
  }
}

void shuffle(QList<QVSPhotoPtr>& photos) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  shuffle(photos, generator);
}

void sortByDate(QList<QVSPhotoPtr>& photos) { mergeSort(photos, compareDates); }
void sortByTitle(QList<QVSPhotoPtr>& photos) { mergeSort(photos, compareTitles); }
void sortByColor(QList<QVSPhotoPtr>& photos) { mergeSort(photos, compareColors); }

QList<int> smallestPhotoIndexes(const QList<QVSPhotoPtr>& photos) {
  QList<int> indexes;
  if (photos.isEmpty()) return indexes;
  auto area = [](const QVSPhotoPtr& p) {
    const QSizeF s = p ? p->size() : QSizeF();
    return double(s.width()) * double(s.height());
  };
  double reference = area(photos.first());
  for (const auto& photo : photos) {
    const double a = area(photo);
    if (a < reference) reference = a;
  }
  for (int i = 0; i < photos.size(); ++i)
    if (area(photos.at(i)) == reference) indexes.append(i);
  return indexes;
}

QList<int> portraitIndexes(const QList<QVSPhotoPtr>& photos) {
  QList<int> indexes;
  for (int i = 0; i < photos.size(); ++i) {
    const QSizeF s = photos.at(i) ? photos.at(i)->size() : QSizeF();
    if (s.height() > s.width()) indexes.append(i);
  }
  return indexes;
}

QList<int> landscapeIndexes(const QList<QVSPhotoPtr>& photos) {
  QList<int> indexes;
  for (int i = 0; i < photos.size(); ++i) {
    const QSizeF s = photos.at(i) ? photos.at(i)->size() : QSizeF();
    if (s.width() > s.height()) indexes.append(i);
  }
  return indexes;
}

QDateTime dateOfExifOrCreationDate(const QString& path) {
  if (path.isEmpty()) return {};
  const QDateTime exif = platform::imageCaptureDate(path);
  if (exif.isValid()) return exif;
  const QFileInfo info(path);
  if (!info.exists()) return {};
  const QDateTime birth = info.birthTime();
  return birth.isValid() ? birth : info.lastModified();
}

namespace {

// The colour of one photo within the search's memory: its decode's share is
// taken from `memory` (and from every decode's memory) for the time it
// decodes. Stopped (nothing found, `*stopped` set) when `cancelled` is set
// while it waits for either.
std::optional<platform::RGBColor> averageColorSharing(const QString& path, platform::MemoryBudget& memory,
                                                      const std::atomic<bool>& cancelled, bool* stopped) {
  const std::unique_ptr<platform::ImageSource> source = platform::ImageSource::open(path);
  if (!source) return std::nullopt;
  const qint64 needed = source->decodeMemory(QVSImageCategory::kAverageColorThumbnailSize);
  if (needed < 0 || needed > kColorSearchMemory) return std::nullopt;
  QImage thumbnail;
  {
    const platform::MemoryReservation share(memory, needed, &cancelled);
    if (share.stopped()) {
      *stopped = true;
      return std::nullopt;
    }
    platform::Error error;
    thumbnail = source->thumbnailWithin(QVSImageCategory::kAverageColorThumbnailSize, needed, &error, &cancelled);
    if (thumbnail.isNull() && error.code == ECANCELED) {
      *stopped = true;
      return std::nullopt;
    }
  }
  return QVSImageCategory::averageColorOfImage(thumbnail);
}

}  // namespace

int computeMissingColors(const QList<QVSPhotoPtr>& photos, const std::atomic<bool>& cancelled,
                         const std::function<void(const QVSPhotoPtr&)>& progress, qint64* peakMemory) {
  std::atomic<qsizetype> next{0};
  std::atomic<int> computed{0};
  platform::MemoryBudget memory(kColorSearchMemory);
  auto work = [&] {
    for (;;) {
      if (cancelled.load()) return;
      const qsizetype i = next.fetch_add(1);
      if (i >= photos.size()) return;
      const QVSPhotoPtr& photo = photos.at(i);
      if (!photo || photo->averageImageColor()) continue;
      // A file that gives no picture within the memory still gets a colour
      // (black), so every photo takes part in the order and is not read
      // again next time.
      bool stopped = false;
      const auto color = averageColorSharing(photo->photoURL(), memory, cancelled, &stopped);
      // Stopped while it waited for memory: the photo keeps no colour.
      if (stopped) return;
      photo->setAverageImageColor(color ? *color : platform::RGBColor{0, 0, 0, 1});
      computed.fetch_add(1);
      if (progress) progress(photo);
    }
  };
  const int cores = std::max(1, QThread::idealThreadCount());
  const int threads = int(std::min<qsizetype>(cores, std::max<qsizetype>(1, photos.size())));
  std::vector<std::thread> team;
  team.reserve(size_t(threads - 1));
  for (int t = 1; t < threads; ++t) team.emplace_back(work);
  work();
  for (auto& thread : team) thread.join();
  if (peakMemory) *peakMemory = memory.peak();
  return computed.load();
}

}  // namespace QVSPhotoGridSorting
