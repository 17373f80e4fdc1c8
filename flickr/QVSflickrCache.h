#pragma once
// The Flickr client's answer cache: one file per answer or per 100-item
// page in the cache folder of the moment (QVSflickrSession::cacheFolder:
// root/<user ID> while signed in, root/notAuth otherwise). Lists are asked
// of the service 500 items at a time and kept as five 100-item pages (a
// five-pack).
//
// Files hold the answer as JSON text, are written in one rename (a reader
// never sees half a file), and age from their modification time: a read
// with a maximum age deletes a file older than that and answers nothing.
// A file whose age equals the maximum age is still used.
//
// File names are made only through cacheFileName(), which passes every ID
// through qvsflickr::safeNamePart(): an answer can never name a path outside
// the cache folder.
//
// Threads: every function runs on the caller's thread and may be called
// from any thread. The upkeep after edits reads, changes and rewrites pages;
// two edits of the same family at the same moment may undo each other's
// change, never corrupt a file (each write replaces the file whole).
// File-system failures are silent: a file that cannot be read is a miss, a
// write that fails leaves no file.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "flickr/QVSflickrJSON.h"

struct QVSflickrSession;

namespace qvsflickr::cache {

// --- File names ------------------------------------------------------------
// The pattern with %1, %2, ... replaced by the parts, each made safe with
// safeNamePart() (numbers are safe as they are). Nothing when a part is
// refused (empty, ".", "..", "/" or NUL): the caller then neither reads nor
// writes. cacheFileName("photosOfPhotoset%1--%2.xml", {setID, "3"}).
std::optional<QString> cacheFileName(const QString& pattern, const QStringList& parts);

// --- Reading and writing (`_cacheWithFilename:maximumAge:` and kin) --------
// The answer of folder/name when its age (now - modification time) is at
// most maximumAge seconds; an older file is deleted. Nothing for a missing,
// unreadable or non-JSON file.
std::optional<QVSflickrJSON> read(const QString& folder, const QString& name, double maximumAge);
// The answer whatever its age (the upkeep's patches).
std::optional<QVSflickrJSON> readAnyAge(const QString& folder, const QString& name);
// Writes the answer (an empty one too) to folder/name in one rename,
// creating the folder. False when it could not be written (logged).
bool write(const QString& folder, const QString& name, const QVSflickrJSON& answer);
bool exists(const QString& folder, const QString& name);
void remove(const QString& folder, const QString& name);
// Deletes every entry directly in the folder whose name contains the text,
// ignoring case (`_deleteAllCachesContainingFilenameString:`).
void removeAllContaining(const QString& folder, const QString& text);
// The names of the files directly in the folder, sorted.
QStringList fileNames(const QString& folder);
// Deletes the root with everything in it and makes it again, empty
// (`emptyCachesDirectory`).
void emptyCachesDirectory(const QString& root);

// --- Page arithmetic -------------------------------------------------------
// Callers see 100-item pages counted from 1; the service is asked for
// 500-item pages. Page p lies in request page ceil(p / 5); 0 gives 0.
quint64 realPageNumberForPage(quint64 page);
// ceil(total / 100), at least 1.
quint64 amountOfPagesForTotalItemsWith100PerPage(quint64 total);
// The first page of p's five-pack (1, 6, 11, ...); 0 for 0.
quint64 firstPageOfFivePack(quint64 page);

// One 100-item page of a split answer: its page number and the answer
// {"<payload key>": {..., "page", "pages", "perpage", "per_page", "photo"}, "stat": "ok"}.
using SplitPage = std::pair<quint64, QVSflickrJSON>;
// Splits the answer of a 500-item request (`_splitUpResponse:`): its
// payload's "page" r gives pages 5r-4 onwards, 100 photos each, numbers as
// texts, "pages" from the payload's "total". Empty when the answer holds no
// photos or no payload. The answer is not changed.
std::vector<SplitPage> splitUpResponse(const QVSflickrJSON& answer);

// --- Page families and their upkeep after edits ----------------------------
// The families whose cached pages edits keep up to date.
enum class Kind {
  Favorites = 0,        // "favorites<userID>-<page>.xml", 2678400 s
  GroupPool = 1,        // "photosOfGroup<groupID>-<page>.xml", 86400 s
  OwnPhotos = 2,        // "photosByUser<userID>-<default query key>-<page>.xml", 1209600 s
  PhotosetPhotos = 3,   // "photosOfPhotoset<setID>--<page>.xml", 1209600 s
  GalleryPhotos = 4,    // added list only
};

// Which pages of a family: the kind, the IDs it needs (group for GroupPool,
// photo set for PhotosetPhotos, gallery for GalleryPhotos) and the account.
struct Family {
  Kind kind = Kind::Favorites;
  QString groupID;
  QString photosetID;
  QString galleryID;
};

// The default query key of OwnPhotos: _md5OfString of
// "7-6-3-1000-01-01-4000-12-31-0-7289650799".
QString defaultOwnPhotosQueryKey();
// The page file of a family for a page (nothing for a kind without pages or
// an ID that is missing or unsafe), the text every page file of the family
// starts with, and the family's maximum age in seconds.
std::optional<QString> pageFileName(const QVSflickrSession& session, const Family& family, quint64 page);
std::optional<QString> familyPrefix(const QVSflickrSession& session, const Family& family);
double maximumAge(Kind kind);
// The page number of a family's page file ("photosOfPhotoset1--12.xml" ->
// 12); nothing for a name that is not one of the family's pages.
std::optional<quint64> pageNumberOfFile(const QString& prefix, const QString& fileName);

// Adds photos (their list-answer dictionaries, in order) in front of the
// cached page `page` of a Favorites or GroupPool family, pushing the photos
// that overflow 100 onto the next pages; a page missing on the way deletes
// the family from its five-pack on. Needs a signed-in session.
void addPhotos(const QVSflickrSession& session, const Family& family, const std::vector<QVSflickrJSON>& photos,
               quint64 page, quint64 previousTotalPages, quint64 amountOfPhotosAdded);
// Removes the photos with exactly these IDs from cached page `page` and
// pulls the later pages' first photos up to fill the gap; whenever a page
// is missing or does not hold an ID, the family's pages are deleted instead,
// so the next read fetches fresh answers. Needs a signed-in session.
void removeItems(const QVSflickrSession& session, const Family& family, const QStringList& photoIDs,
                 quint64 page);
// Deletes the family's page files numbered `page` and later (with
// findBeginningOfFivePack, from the first page of its five-pack), by each
// file's parsed page number; earlier pages stay where they are.
void deleteCache(const QVSflickrSession& session, const Family& family, quint64 page,
                 bool findBeginningOfFivePack);

// The account's list of recently added IDs of a family (Favorites,
// GroupPool, PhotosetPhotos, GalleryPhotos): empty when there is no file;
// nothing when the file is unreadable or the family lacks its ID.
std::optional<QStringList> addedArray(const QVSflickrSession& session, const Family& family);
// Writes a non-empty list (true when written); an empty list deletes the
// file (true). False for a family without its ID or signed out.
bool updateAddedArray(const QVSflickrSession& session, const Family& family, const QStringList& ids);

}  // namespace qvsflickr::cache
