#pragma once
// The four shapes every operation on the service takes, so that an
// operation is a few lines of table: its checks, its method and
// parameters, its cache file and age, its parser, its upkeep.
//
//  1. Cached read: check inputs, read the cache file within its age, else
//     one request, check it, cache the good answer, parse.
//  2. Paged list: a 100-item page of a list, through the five-pack fetch
//     (one 500-item request caches five pages) and the optional preload.
//  3. Single write: sign-in and rights checks, one request (POST), check,
//     then an upkeep that patches or deletes the cached files it changed.
//  4. Batch write: one request per item, failures collected (the last error
//     kept), the items that succeeded handed to the page upkeep.
//
// Every shape takes the session snapshot the operation took when it
// started (QVSflickr::snapshot()), so one operation never mixes two
// accounts. Everything runs on the caller's thread (never the UI thread);
// errors come back through the nullable out-parameter; nothing throws.
//
// Argument errors are QVSflickrError::missingInfo("<operation name>"):
// "<name>Text" is the title key, "<name>InformativeText" the description's.
#include <QList>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrCache.h"

namespace qvsflickr::shapes {

// --- Entry checks ------------------------------------------------------------
// Signed in (token and account), else notAuthorizedError.
bool requireSignIn(const QVSflickrSession& session, QVSflickrError* error);
// Signed in with at least `rights` (QVSflickrPrivilegesWrite, ...Delete),
// else notAuthorizedError or insufficientPermissionsError.
bool requireRights(const QVSflickrSession& session, quint64 rights, QVSflickrError* error);

// --- 1. Cached read ------------------------------------------------------------
struct CachedRead {
  QString method;                  // "flickr.people.getInfo"
  QVSflickrParameters parameters;  // {{"user_id", id}}
  // From cache::cacheFileName(); empty: the answer is not cached.
  QString cacheFileName;
  double maximumAge = 0;  // seconds
};

// Every good answer of a read carries its payload as an object
// ({"stat": "ok", "photosets": {...}}). An answer whose "stat" is "ok" but
// whose payload is missing or of another type is no good answer: it is
// refused with unknownError and never cached, whichever read asked.
bool hasPayloadObject(const QVSflickrJSON& answer);

// The answer, from the cache or from one request (then cached, even when
// empty). A failed answer: nothing, with QVSflickr::errorForFailedAnswer()
// in *error; the cache stays as it was. An answer without its payload
// object: nothing, with unknownError; a cached one is deleted.
std::optional<QVSflickrJSON> cachedRead(const QVSflickr& flickr, const QVSflickrSession& session,
                                        const CachedRead& read, QVSflickrError* error);

namespace detail {
// The answer of a read, from the cache (*fromCache true) or one request,
// checked, but not written to the cache.
std::optional<QVSflickrJSON> fetchForRead(const QVSflickr& flickr, const QVSflickrSession& session,
                                          const CachedRead& read, QVSflickrError* error, bool* fromCache);
// After the parse: a good answer that came from the service is cached; a
// refused one that came from the cache is deleted.
void settleRead(const QVSflickrSession& session, const CachedRead& read, const QVSflickrJSON& answer,
                bool fromCache, bool parsed);
// Runs a parser; a parser that throws (a value of an unexpected type met
// by a reader that throws) counts as a refused answer.
template <class Parse, class Result = decltype(std::declval<Parse>()(std::declval<const QVSflickrJSON&>()))>
Result guardedParse(Parse& parse, const QVSflickrJSON& answer) {
  try {
    return parse(answer);
  } catch (const std::exception&) {
    return Result{};
  }
}
}  // namespace detail

// The same, parsed. `parse` takes the answer and answers the result (a
// record pointer, a container pointer, a bool...); a result that converts
// to false counts as a malformed answer: unknownError. The answer is cached
// only after it parsed.
template <class Parse>
auto cachedRead(const QVSflickr& flickr, const QVSflickrSession& session, const CachedRead& read,
                QVSflickrError* error, Parse parse) -> decltype(parse(std::declval<const QVSflickrJSON&>())) {
  using Result = decltype(parse(std::declval<const QVSflickrJSON&>()));
  bool fromCache = false;
  const auto answer = detail::fetchForRead(flickr, session, read, error, &fromCache);
  if (!answer) return Result{};
  Result result = detail::guardedParse(parse, *answer);
  const bool parsed = static_cast<bool>(result);
  detail::settleRead(session, read, *answer, fromCache, parsed);
  if (!parsed) qvsflickrSetError(error, QVSflickrError::unknownError());
  return result;
}

// --- 2. Paged list ----------------------------------------------------------
struct PagedList {
  QString method;                  // "flickr.photosets.getPhotos"
  QVSflickrParameters parameters;  // the family's own; extras, per_page and page are added
  // Page files are pageFilePrefix + page number + ".xml"; make the prefix
  // with cache::cacheFileName() (e.g. "photosOfPhotoset%1--").
  QString pageFilePrefix;
  double maximumAge = 0;  // seconds
};

// The 100-item page's answer (page 0 counts as 1): the cached page file
// within its age, else the five-pack fetch. Then, when the client's
// shouldPreload is on and the page is the second of its five-pack (2, 7,
// 12, ...) with page + 4 within the list's pages, the next five-pack is
// fetched in the background (unless its first page's file exists).
// Parse the answer with qvsflickr::parsePhotoResponse().
std::optional<QVSflickrJSON> readPage(QVSflickr& flickr, const QVSflickrSession& session, const PagedList& list,
                                      quint64 page, QVSflickrError* error);

// One 500-item request for the five-pack holding `page`; every page of the
// split is written to the cache; answers `page`'s answer. A failed answer,
// an answer without photos or one that does not reach `page`: nothing,
// the error set, nothing cached.
std::optional<QVSflickrJSON> fetchFivePack(const QVSflickr& flickr, const QVSflickrSession& session,
                                           const PagedList& list, quint64 page, QVSflickrError* error);

// readPage(), parsed: `parse` is qvsflickr::parsePhotoResponse or a
// family's own; a null result is unknownError.
template <class Parse>
auto pagedRead(QVSflickr& flickr, const QVSflickrSession& session, const PagedList& list, quint64 page,
               QVSflickrError* error, Parse parse) -> decltype(parse(std::declval<const QVSflickrJSON&>())) {
  using Result = decltype(parse(std::declval<const QVSflickrJSON&>()));
  const auto answer = readPage(flickr, session, list, page, error);
  if (!answer) return Result{};
  Result result = detail::guardedParse(parse, *answer);
  if (!result) {
    // A page that does not parse is not kept: the next read fetches it again.
    if (!list.pageFilePrefix.isEmpty())
      cache::remove(session.cacheFolder, list.pageFilePrefix + QString::number(page == 0 ? 1 : page) +
                                             QStringLiteral(".xml"));
    qvsflickrSetError(error, QVSflickrError::unknownError());
  }
  return result;
}

// --- 3. Single write -----------------------------------------------------------
struct Write {
  QString method;                  // "flickr.photos.setMeta"
  QVSflickrParameters parameters;  // {{"photo_id", id}, {"title", t}}
  quint64 rights = QVSflickrPrivilegesWrite;  // the account's rights needed
  QByteArray httpMethod = "POST";
};

// Checks sign-in and rights, sends, checks the answer. On success runs
// `upkeep` (may be empty) with the session and the answer, then answers the
// answer; on failure nothing, with the error, and no upkeep.
using Upkeep = std::function<void(const QVSflickrSession& session, const QVSflickrJSON& answer)>;
std::optional<QVSflickrJSON> singleWrite(const QVSflickr& flickr, const QVSflickrSession& session,
                                         const Write& write, const Upkeep& upkeep, QVSflickrError* error);

// Upkeep helpers. patchCachedFile reads the session's cache file `name`
// within maximumAge; when there is one, `patch` edits it in place and
// answers true to write it back, false to delete it (it no longer fits).
void patchCachedFile(const QVSflickrSession& session, const QString& name, double maximumAge,
                     const std::function<bool(QVSflickrJSON& answer)>& patch);
// Every cached list page of the account (own photos, group pools, photo
// sets) within its family's age is rewritten with each entry whose "id"
// equals a key of `entriesByID` replaced, at its place, by that entry.
void replaceCachedPhotoEntries(const QVSflickrSession& session,
                               const std::vector<std::pair<QString, QVSflickrJSON>>& entriesByID);

// --- 4. Batch write ------------------------------------------------------------
struct BatchOutcome {
  QList<int> changed;                  // indices whose request succeeded, in order
  QList<int> failed;                   // indices whose request failed, in order
  std::vector<QVSflickrJSON> answers;  // the answers of `changed`, same order
  std::optional<QVSflickrError> lastError;  // the latest failure's error
  bool cancelled = false;
};

// For index 0 .. count-1: `requestFor(index)` gives the write (nothing:
// skip the item, it is unchanged: neither changed nor failed); the request
// is sent and checked. A failure never stops the walk; `cancel` (may be
// null) stops it before the next item. The caller checks sign-in and rights
// first (requireRights), then updates its records and runs the page upkeep
// (cache::removeItems, cache::addPhotos, replaceCachedPhotoEntries) for
// `changed`.
BatchOutcome batchWrite(const QVSflickr& flickr, const QVSflickrSession& session, int count,
                        const std::function<std::optional<Write>(int index)>& requestFor,
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace qvsflickr::shapes
