/*
 * Keeps the service's answers as JSON files in an account's cache folder, under names built from
 * escaped parts, and keeps paged photo lists consistent after local changes. read drops a file
 * older than its maximum age, and write replaces a file whole through QSaveFile. The upkeep
 * functions (deleteCache, addPhotos, removeItems with pushUpCache) read and rewrite a family's
 * 100-photo page files. Where a page cannot be read or does not match, they delete pages from that
 * point, or the family's wide prefix, rather than keep them. splitUpResponse cuts one server page
 * into such pages, and the added lists are separate JSON arrays of IDs per family and account.
 */
#include "flickr/QVSflickrCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrFileNames.h"
#include "platform/defaults/own_file.h"
#include "platform/log/log.h"

namespace qvsflickr::cache {

namespace {

using qvsflickr::json::integerValue;
using qvsflickr::json::nonStatContent;

QString pathOf(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// The name must be a single path component, not "." or "..", so every path built from it stays
// inside the folder.
bool usable(const QString& folder, const QString& name) {
  return !folder.isEmpty() && !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
         name != QLatin1String("..");
}

// A cached answer larger than this is none of the service's (the largest,
// a page of 500 photos with their notes, is a few hundred KiB).
constexpr qint64 kMaxCachedAnswerBytes = 64 * 1024 * 1024;

// A missing file (ENOENT) is the ordinary cache miss and is not logged; any other read failure is.
std::optional<QVSflickrJSON> parseFile(const QString& path) {
  // The cache is the application's own: an answer that is no regular file
  // (a pipe would hold the reader for ever, a link to /dev/zero would never
  // end) is set aside and logged; one too large is no answer.
  platform::Error error;
  const std::optional<QByteArray> bytes = platform::readOwnFile(path, kMaxCachedAnswerBytes, &error);
  if (!bytes) {
    if (error.code != ENOENT) QVS_LOG(QStringLiteral("cached answer not read: %1").arg(error.text()));
    return std::nullopt;
  }
  return json::parseAnswer(bytes->constBegin(), bytes->constEnd());
}

// Numbers are stored as strings, the way the service's answers carry them.
QVSflickrJSON text(quint64 n) { return json::toStdString(QString::number(n)); }
QVSflickrJSON text(qint64 n) { return json::toStdString(QString::number(n)); }

// {"photos": payload, "stat": "ok"}: the shape of every page the upkeep writes.
QVSflickrJSON pageAnswer(const QVSflickrJSON& payload) {
  QVSflickrJSON answer = QVSflickrJSON::object();
  answer["photos"] = payload;
  answer["stat"] = "ok";
  return answer;
}

// The photos of a page's payload (an empty list when there are none).
QVSflickrJSON photosOf(const QVSflickrJSON& payload) {
  const auto it = payload.find("photo");
  if (it != payload.end() && it->is_array()) return *it;
  return QVSflickrJSON::array();
}

// Every file of the folder whose name starts with the prefix.
void removeAllStartingWith(const QString& folder, const QString& prefix) {
  if (folder.isEmpty() || prefix.isEmpty()) return;
  for (const QString& name : fileNames(folder))
    if (name.startsWith(prefix)) QFile::remove(pathOf(folder, name));
}

// The wide prefix of the removal upkeep: for own photos every cached query
// of the account, for the others the family's page prefix.
std::optional<QString> removalPrefix(const QVSflickrSession& session, const Family& family) {
  if (family.kind == Kind::OwnPhotos) return cacheFileName(QStringLiteral("photosByUser%1-"), {session.userID});
  return familyPrefix(session, family);
}

bool hasItsID(const Family& family) {
  switch (family.kind) {
    case Kind::GroupPool: return !family.groupID.isEmpty();
    case Kind::PhotosetPhotos: return !family.photosetID.isEmpty();
    case Kind::GalleryPhotos: return !family.galleryID.isEmpty();
    default: return true;
  }
}

}  // namespace

// --- File names -----------------------------------------------------------------

std::optional<QString> cacheFileName(const QString& pattern, const QStringList& parts) {
  QStringList safe;
  for (const QString& part : parts) {
    const auto made = safeNamePart(part);
    if (!made) return std::nullopt;
    safe << *made;
  }
  // One pass over the pattern: each placeholder is filled once, and what a
  // part brings (its own "%2E" escapes) is never read as a placeholder.
  QString name;
  name.reserve(pattern.size() + 16 * parts.size());
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != QLatin1Char('%') || i + 1 >= pattern.size() || !pattern[i + 1].isDigit()) {
      name += pattern[i];
      continue;
    }
    qsizetype j = i + 1;
    int number = 0;
    while (j < pattern.size() && pattern[j].isDigit() && number < 1000) number = number * 10 + pattern[j++].digitValue();
    if (number < 1 || number > safe.size()) {
      name += pattern.mid(i, j - i);  // a placeholder without its part stays as written
    } else {
      name += safe[number - 1];
    }
    // Set one before j, because the loop's ++i moves on to j.
    i = j - 1;
  }
  return name;
}

// --- Reading and writing ------------------------------------------------------

std::optional<QVSflickrJSON> read(const QString& folder, const QString& name, double maximumAge) {
  if (!usable(folder, name)) return std::nullopt;
  const QString path = pathOf(folder, name);
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid()) return std::nullopt;
  // Whole seconds: a file exactly as old as the maximum age is still good.
  const qint64 age = modified.secsTo(QDateTime::currentDateTime());
  if (double(age) > maximumAge) {
    QFile::remove(path);
    return std::nullopt;
  }
  return parseFile(path);
}

std::optional<QVSflickrJSON> readAnyAge(const QString& folder, const QString& name) {
  if (!usable(folder, name)) return std::nullopt;
  return parseFile(pathOf(folder, name));
}

// QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
// half-written answer. A failed write makes the commit fail and leaves the old file.
bool write(const QString& folder, const QString& name, const QVSflickrJSON& answer) {
  if (!usable(folder, name)) return false;
  if (!QDir().mkpath(folder)) {
    QVS_LOG(QStringLiteral("cannot make %1").arg(folder));
    return false;
  }
  QSaveFile file(pathOf(folder, name));
  if (!file.open(QIODevice::WriteOnly)) {
    QVS_LOG(QStringLiteral("cannot write %1: %2").arg(name, file.errorString()));
    return false;
  }
  const std::string text = json::dumpAnswer(answer);
  file.write(text.data(), qint64(text.size()));
  if (!file.commit()) {
    QVS_LOG(QStringLiteral("cannot write %1: %2").arg(name, file.errorString()));
    return false;
  }
  return true;
}

bool exists(const QString& folder, const QString& name) {
  return usable(folder, name) && QFileInfo(pathOf(folder, name)).isFile();
}

void remove(const QString& folder, const QString& name) {
  if (usable(folder, name)) QFile::remove(pathOf(folder, name));
}

// Matches names case-insensitively and removes folders too. A link to a folder is removed as a
// link; its target is left alone.
void removeAllContaining(const QString& folder, const QString& text) {
  if (folder.isEmpty() || text.isEmpty()) return;
  QDir dir(folder);
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (!entry.fileName().contains(text, Qt::CaseInsensitive)) continue;
    if (entry.isDir() && !entry.isSymLink())
      QDir(entry.filePath()).removeRecursively();
    else
      QFile::remove(entry.filePath());
  }
}

QStringList fileNames(const QString& folder) {
  if (folder.isEmpty()) return {};
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The root is made again empty, so later writes find it.
void emptyCachesDirectory(const QString& root) {
  if (root.isEmpty()) return;
  QDir(root).removeRecursively();
  QDir().mkpath(root);
}

// --- Page arithmetic ----------------------------------------------------------

quint64 realPageNumberForPage(quint64 page) { return (page + 4) / 5; }

// Never below 1: a total of 0 gives 1 page, 100 gives 1, and 250 gives 3.
quint64 amountOfPagesForTotalItemsWith100PerPage(quint64 total) {
  const quint64 pages = (total + 99) / 100;
  return pages == 0 ? 1 : pages;
}

// Page 7 gives 7 - (6 % 5) = 6, and page 5 gives 1; page 0 stays 0.
quint64 firstPageOfFivePack(quint64 page) { return page == 0 ? 0 : page - (page - 1) % 5; }

// Server page n becomes pages 5n-4 onward, each with every other field of the payload kept. For
// example, page 2 with 230 photos gives pages 6, 7 and 8 with 100, 100 and 30 photos, each with
// "pages" taken from the total.
std::vector<SplitPage> splitUpResponse(const QVSflickrJSON& answer) {
  std::vector<SplitPage> out;
  const QVSflickrJSON* payloadIn = nonStatContent(answer);
  if (!payloadIn || !payloadIn->is_object()) return out;
  QVSflickrJSON payload = *payloadIn;
  const QVSflickrJSON photos = photosOf(payload);
  payload.erase("photo");
  // A missing or non-positive page counts as 1.
  const qint64 requestPage = std::max<qint64>(1, integerValue(payload, "page", 1));
  const quint64 total = quint64(std::max<qint64>(0, integerValue(payload, "total", 0)));
  const quint64 pages = amountOfPagesForTotalItemsWith100PerPage(total);
  quint64 page = quint64(requestPage) * 5 - 4;
  for (size_t start = 0; start < photos.size(); start += 100, ++page) {
    QVSflickrJSON copy = payload;
    copy["page"] = text(page);
    copy["pages"] = text(pages);
    copy["perpage"] = "100";
    copy["per_page"] = "100";
    QVSflickrJSON chunk = QVSflickrJSON::array();
    for (size_t i = start; i < photos.size() && i < start + 100; ++i) chunk.push_back(photos[i]);
    copy["photo"] = std::move(chunk);
    out.emplace_back(page, pageAnswer(copy));
  }
  return out;
}

// --- Families -------------------------------------------------------------------

QString defaultOwnPhotosQueryKey() {
  return QVSflickr::_md5OfString(QStringLiteral("%1-%2-%3-%4-%5-%6-%7")
                                     .arg(7)
                                     .arg(6)
                                     .arg(3)
                                     .arg(QStringLiteral("1000-01-01"), QStringLiteral("4000-12-31"))
                                     .arg(0)
                                     .arg(qint64(7289650799)));
}

// Galleries have no page files, so pageFileName, deleteCache and the upkeep functions do nothing
// for them.
std::optional<QString> familyPrefix(const QVSflickrSession& session, const Family& family) {
  switch (family.kind) {
    case Kind::Favorites:
      return cacheFileName(QStringLiteral("favorites%1-"), {session.userID});
    case Kind::GroupPool:
      return cacheFileName(QStringLiteral("photosOfGroup%1-"), {family.groupID});
    case Kind::OwnPhotos:
      return cacheFileName(QStringLiteral("photosByUser%1-%2-"), {session.userID, defaultOwnPhotosQueryKey()});
    case Kind::PhotosetPhotos:
      return cacheFileName(QStringLiteral("photosOfPhotoset%1--"), {family.photosetID});
    case Kind::GalleryPhotos:
      return std::nullopt;
  }
  return std::nullopt;
}

// Page 0 has no file. For example, page 3 of favorites is the favorites prefix followed by
// "3.xml".
std::optional<QString> pageFileName(const QVSflickrSession& session, const Family& family, quint64 page) {
  const auto prefix = familyPrefix(session, family);
  if (!prefix || page == 0) return std::nullopt;
  return *prefix + QString::number(page) + QStringLiteral(".xml");
}

// In seconds, as read compares them. A gallery's 0 is never used for page files, since galleries
// have none.
double maximumAge(Kind kind) {
  switch (kind) {
    case Kind::Favorites: return 2678400;
    case Kind::GroupPool: return 86400;
    case Kind::OwnPhotos: return 1209600;
    case Kind::PhotosetPhotos: return 1209600;
    case Kind::GalleryPhotos: return 0;
  }
  return 0;
}

// Only decimal digits are accepted, at most 18 of them, so toULongLong cannot overflow. For
// example, "favoritesX-12.xml" with prefix "favoritesX-" gives 12, and "favoritesX-1a.xml" gives
// nothing.
std::optional<quint64> pageNumberOfFile(const QString& prefix, const QString& fileName) {
  if (prefix.isEmpty() || !fileName.startsWith(prefix) || !fileName.endsWith(QLatin1String(".xml")))
    return std::nullopt;
  const QString number = fileName.mid(prefix.size(), fileName.size() - prefix.size() - 4);
  if (number.isEmpty() || number.size() > 18) return std::nullopt;
  for (const QChar c : number)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  return number.toULongLong();
}

// --- Upkeep -----------------------------------------------------------------------

void deleteCache(const QVSflickrSession& session, const Family& family, quint64 page, bool findBeginningOfFivePack) {
  if (!hasItsID(family)) return;
  const auto prefix = familyPrefix(session, family);
  if (!prefix) return;
  const quint64 start = findBeginningOfFivePack ? firstPageOfFivePack(page) : page;
  for (const QString& name : fileNames(session.cacheFolder)) {
    const auto number = pageNumberOfFile(*prefix, name);
    if (number && *number >= start) QFile::remove(pathOf(session.cacheFolder, name));
  }
}

// Only favorites, and group pools with an ID, are kept up. The new photos go to the front of
// `page`, each page keeps at most 100, and the surplus goes to the front of the next page. Past
// previousTotalPages a fresh page is written with whatever is carried. An unreadable page removes
// its five-pack and everything after it.
void addPhotos(const QVSflickrSession& session, const Family& family, const std::vector<QVSflickrJSON>& photos,
               quint64 page, quint64 previousTotalPages, quint64 amountOfPhotosAdded) {
  if (!session.isSignedIn() || photos.empty() || page == 0) return;
  if (family.kind != Kind::Favorites && !(family.kind == Kind::GroupPool && !family.groupID.isEmpty())) return;
  const double age = maximumAge(family.kind);
  std::vector<QVSflickrJSON> carry = photos;
  for (quint64 current = page; !carry.empty(); ++current) {
    const auto name = pageFileName(session, family, current);
    if (!name) return;
    if (current > previousTotalPages) {
      QVSflickrJSON payload = QVSflickrJSON::object();
      payload["photo"] = QVSflickrJSON(carry);
      payload["pages"] = text(current);
      payload["perpage"] = "100";
      payload["per_page"] = "100";
      payload["page"] = text(current);
      // The photos before this page plus the carried ones. For example, page 4 with 3 photos gives
      // 4*100 + 3 - 100 = 303.
      payload["total"] = text(qint64(current) * 100 + qint64(carry.size()) - 100);
      write(session.cacheFolder, *name, pageAnswer(payload));
      return;
    }
    auto answer = read(session.cacheFolder, *name, age);
    QVSflickrJSON* payload = answer ? nonStatContent(*answer) : nullptr;
    if (!payload || !payload->is_object()) {
      deleteCache(session, family, current, true);
      return;
    }
    const QVSflickrJSON cached = photosOf(*payload);
    // Every page visited gets the same added amount, so all rewritten pages agree on the new
    // total.
    const qint64 total = integerValue(*payload, "total", 0) + qint64(amountOfPhotosAdded);
    (*payload)["total"] = text(total);
    (*payload)["pages"] = text(amountOfPagesForTotalItemsWith100PerPage(quint64(std::max<qint64>(0, total))));
    QVSflickrJSON list = QVSflickrJSON(carry);
    for (const auto& photo : cached) list.push_back(photo);
    std::vector<QVSflickrJSON> overflow;
    // Moving photos from the back, each to the front of overflow, keeps their order on the next
    // page.
    while (list.size() > 100) {
      overflow.insert(overflow.begin(), list.back());
      list.erase(list.size() - 1);
    }
    (*payload)["photo"] = std::move(list);
    write(session.cacheFolder, *name, pageAnswer(*payload));
    carry = std::move(overflow);
  }
}

namespace {

// Pulls the photos of later pages up after `removed` photos left page
// `fromPage`, from page `current` on.
void pushUpCache(const QVSflickrSession& session, const Family& family, quint64 removed, quint64 fromPage,
                 quint64 current, quint64 newTotalPages, quint64 oldTotalPages, const QString& widePrefix) {
  if (removed == 0) return;
  const double age = maximumAge(family.kind);
  for (;; ++current) {
    if (current > newTotalPages) {
      deleteCache(session, family, current, false);
      return;
    }
    const auto name = pageFileName(session, family, current);
    if (!name) return;
    auto answer = read(session.cacheFolder, *name, age);
    QVSflickrJSON* payload = answer ? nonStatContent(*answer) : nullptr;
    if (!payload || !payload->is_object()) {
      deleteCache(session, family, current, false);
      return;
    }
    (*payload)["pages"] = text(newTotalPages);
    (*payload)["total"] = text(integerValue(*payload, "total", 0) - qint64(removed));
    const quint64 pageNumber = quint64(std::max<qint64>(0, integerValue(*payload, "page", 0)));
    if (pageNumber >= fromPage &&
        (current < newTotalPages || (current == newTotalPages && newTotalPages != oldTotalPages))) {
      const auto nextName = pageFileName(session, family, current + 1);
      auto nextAnswer = nextName ? read(session.cacheFolder, *nextName, age) : std::nullopt;
      QVSflickrJSON* nextPayload = nextAnswer ? nonStatContent(*nextAnswer) : nullptr;
      if (!nextPayload || !nextPayload->is_object()) {
        deleteCache(session, family, current, false);
        return;
      }
      QVSflickrJSON photos = photosOf(*payload);
      QVSflickrJSON nextPhotos = photosOf(*nextPayload);
      const size_t take = std::min<size_t>(size_t(removed), nextPhotos.size());
      QVSflickrJSON rest = QVSflickrJSON::array();
      for (size_t i = 0; i < nextPhotos.size(); ++i) (i < take ? photos : rest).push_back(nextPhotos[i]);
      // More than 100 photos means the pages disagree, so every file under the wide prefix goes.
      if (photos.size() > 100) {
        removeAllStartingWith(session.cacheFolder, widePrefix);
        return;
      }
      (*payload)["photo"] = std::move(photos);
      const quint64 next = current + 1;
      // An empty next page is deleted. A next page left with 99 or fewer that is the last page, by
      // the new or the old count, is also deleted, so it is fetched again.
      if (rest.empty() || (rest.size() <= 99 && (next == newTotalPages || next == oldTotalPages))) {
        deleteCache(session, family, next, false);
      } else {
        (*nextPayload)["photo"] = std::move(rest);
        write(session.cacheFolder, *nextName, pageAnswer(*nextPayload));
      }
    }
    write(session.cacheFolder, *name, pageAnswer(*payload));
  }
}

}  // namespace

// Every ID must match one photo on the page not already matched, and any miss removes the whole
// wide prefix. The new page count is the total less the removed count: a total of 250 less 2 gives
// 248, which is 3 pages.
void removeItems(const QVSflickrSession& session, const Family& family, const QStringList& photoIDs, quint64 page) {
  if (!session.isSignedIn() || page == 0 || photoIDs.isEmpty() || !hasItsID(family)) return;
  if (family.kind == Kind::GalleryPhotos) return;
  const auto name = pageFileName(session, family, page);
  const auto wide = removalPrefix(session, family);
  if (!name || !wide) return;
  auto answer = read(session.cacheFolder, *name, maximumAge(family.kind));
  QVSflickrJSON* payload = answer ? nonStatContent(*answer) : nullptr;
  if (!payload || !payload->is_object()) {
    removeAllStartingWith(session.cacheFolder, *wide);
    return;
  }
  const qint64 total = integerValue(*payload, "total", 0);
  const quint64 newPages =
      amountOfPagesForTotalItemsWith100PerPage(quint64(std::max<qint64>(0, total - qint64(photoIDs.size()))));
  const quint64 oldPages = quint64(std::max<qint64>(0, integerValue(*payload, "pages", 0)));
  (*payload)["pages"] = text(newPages);

  // Exact IDs only: "123" never removes "41234".
  QVSflickrJSON photos = photosOf(*payload);
  std::vector<bool> removed(photos.size(), false);
  for (const QString& id : photoIDs) {
    bool found = false;
    for (size_t i = 0; i < photos.size(); ++i) {
      if (!removed[i] && json::stringValue(photos[i], "id") == id) {
        removed[i] = found = true;
        break;
      }
    }
    if (!found) {
      removeAllStartingWith(session.cacheFolder, *wide);
      return;
    }
  }
  QVSflickrJSON kept = QVSflickrJSON::array();
  for (size_t i = 0; i < photos.size(); ++i)
    if (!removed[i]) kept.push_back(photos[i]);
  (*payload)["photo"] = std::move(kept);
  write(session.cacheFolder, *name, pageAnswer(*payload));
  // When the page itself is now past the last page, it and every later page go.
  if (newPages < page) deleteCache(session, family, page, false);
  // Starts at page 1, so pages before `page` get their "pages" and "total" rewritten; photos move
  // only from `page` on.
  pushUpCache(session, family, quint64(photoIDs.size()), page, 1, newPages, oldPages, *wide);
}

// --- Added lists --------------------------------------------------------------

namespace {

// Own photos keep no added list.
std::optional<QString> addedListName(const QVSflickrSession& session, const Family& family) {
  switch (family.kind) {
    case Kind::Favorites:
      return cacheFileName(QStringLiteral("addedFaves%1.xml"), {session.userID});
    case Kind::GroupPool:
      return cacheFileName(QStringLiteral("addedToGroupPhotos%1-%2.xml"), {family.groupID, session.userID});
    case Kind::PhotosetPhotos:
      return cacheFileName(QStringLiteral("addedToPhotosetPhotos%1-%2.xml"), {family.photosetID, session.userID});
    case Kind::GalleryPhotos:
      return cacheFileName(QStringLiteral("addedToGalleryPhotos%1-%2.xml"), {family.galleryID, session.userID});
    case Kind::OwnPhotos:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// No file gives an empty list. A file that cannot be read, or that holds anything but strings,
// gives nothing. The file's age is not checked.
std::optional<QStringList> addedArray(const QVSflickrSession& session, const Family& family) {
  const auto name = addedListName(session, family);
  if (!name) return std::nullopt;
  if (!exists(session.cacheFolder, *name)) return QStringList();
  const auto list = readAnyAge(session.cacheFolder, *name);
  if (!list || !list->is_array()) return std::nullopt;
  QStringList ids;
  for (const auto& id : *list) {
    if (!id.is_string()) return std::nullopt;
    ids << json::stringValue(id);
  }
  return ids;
}

// An empty list removes the file, and success means the file is gone.
bool updateAddedArray(const QVSflickrSession& session, const Family& family, const QStringList& ids) {
  if (!session.isSignedIn()) return false;
  const auto name = addedListName(session, family);
  if (!name) return false;
  if (ids.isEmpty()) {
    remove(session.cacheFolder, *name);
    return !exists(session.cacheFolder, *name);
  }
  QVSflickrJSON list = QVSflickrJSON::array();
  for (const QString& id : ids) list.push_back(json::toStdString(id));
  return write(session.cacheFolder, *name, list);
}

}  // namespace qvsflickr::cache
