/*
 * Shared request shapes for the Flickr client: a cached read, a paged list fetched five pages at a
 * time, a single write and a batch of writes. Each runs a method through QVSflickr::_executeMethod
 * and turns a failed answer into a QVSflickrError through qvsflickrSetError. Answer files in the
 * session's cache folder are read, written, patched and removed through cache::. Writes check
 * sign-in and rights first. Reads accept an answer only when its payload is an object.
 */
#include "flickr/QVSflickrOperationShapes.h"

#include "platform/log/log.h"

namespace qvsflickr::shapes {

bool requireSignIn(const QVSflickrSession& session, QVSflickrError* error) {
  if (session.isSignedIn()) return true;
  qvsflickrSetError(error, QVSflickrError::notAuthorizedError());
  return false;
}

bool requireRights(const QVSflickrSession& session, quint64 rights, QVSflickrError* error) {
  // Sign-in is checked first, so a signed-out session reports notAuthorized rather than
  // insufficient permissions.
  if (!requireSignIn(session, error)) return false;
  if (session.hasRights(rights)) return true;
  qvsflickrSetError(error, QVSflickrError::insufficientPermissionsError());
  return false;
}

// --- 1. Cached read ---------------------------------------------------------------

bool hasPayloadObject(const QVSflickrJSON& answer) {
  const QVSflickrJSON* payload = json::nonStatContent(answer);
  return payload && payload->is_object();
}

namespace detail {

std::optional<QVSflickrJSON> fetchForRead(const QVSflickr& flickr, const QVSflickrSession& session,
                                          const CachedRead& read, QVSflickrError* error, bool* fromCache) {
  *fromCache = false;
  // An empty cacheFileName turns caching off, and the method is always asked.
  if (!read.cacheFileName.isEmpty()) {
    if (auto cached = cache::read(session.cacheFolder, read.cacheFileName, read.maximumAge)) {
      if (hasPayloadObject(*cached)) {
        *fromCache = true;
        return cached;
      }
      // Kept by an earlier version that cached whatever came: ask again.
      cache::remove(session.cacheFolder, read.cacheFileName);
    }
  }
  QVSflickrAnswer answer = flickr._executeMethod(session, read.method, read.parameters);
  if (QVSflickr::_responseContainsError(answer, nullptr)) {
    qvsflickrSetError(error, QVSflickr::errorForFailedAnswer(answer));
    return std::nullopt;
  }
  // An ok answer whose payload is not an object is refused here, so it is neither returned nor
  // cached later.
  if (!hasPayloadObject(*answer.json)) {
    QVS_LOG(QStringLiteral("%1: an ok answer without its payload refused").arg(read.method));
    qvsflickrSetError(error, QVSflickrError::unknownError());
    return std::nullopt;
  }
  return std::move(answer.json);
}

void settleRead(const QVSflickrSession& session, const CachedRead& read, const QVSflickrJSON& answer,
                bool fromCache, bool parsed) {
  if (read.cacheFileName.isEmpty()) return;
  // A fresh answer that parsed is written, and a cached one that failed to parse is removed. A
  // cached one that parsed stays as it is, and a fresh one that failed is never stored.
  if (parsed && !fromCache)
    cache::write(session.cacheFolder, read.cacheFileName, answer);
  else if (!parsed && fromCache)
    cache::remove(session.cacheFolder, read.cacheFileName);
}

}  // namespace detail

std::optional<QVSflickrJSON> cachedRead(const QVSflickr& flickr, const QVSflickrSession& session,
                                        const CachedRead& read, QVSflickrError* error) {
  bool fromCache = false;
  auto answer = detail::fetchForRead(flickr, session, read, error, &fromCache);
  // cachedRead counts every accepted answer as parsed, so a fresh one is written to the cache at
  // once.
  if (answer) detail::settleRead(session, read, *answer, fromCache, true);
  return answer;
}

// --- 2. Paged list ------------------------------------------------------------------

namespace {

QString pageFile(const PagedList& list, quint64 page) {
  return list.pageFilePrefix + QString::number(page) + QStringLiteral(".xml");
}

}  // namespace

std::optional<QVSflickrJSON> fetchFivePack(const QVSflickr& flickr, const QVSflickrSession& session,
                                           const PagedList& list, quint64 page, QVSflickrError* error) {
  if (page == 0) page = 1;
  QVSflickrParameters parameters = list.parameters;
  parameters.append({QStringLiteral("extras"), QVSflickr::photoListExtras()});
  parameters.append({QStringLiteral("per_page"), QStringLiteral("500")});
  // A single request with per_page 500 is cut by cache::splitUpResponse into numbered client
  // pages, and only the page asked for is returned.
  parameters.append({QStringLiteral("page"), QString::number(cache::realPageNumberForPage(page))});
  const QVSflickrAnswer answer = flickr._executeMethod(session, list.method, parameters);
  if (QVSflickr::_responseContainsError(answer, nullptr)) {
    qvsflickrSetError(error, QVSflickr::errorForFailedAnswer(answer));
    return std::nullopt;
  }
  const auto split = cache::splitUpResponse(*answer.json);
  const QVSflickrJSON* asked = nullptr;
  for (const auto& [number, pageAnswer] : split)
    if (number == page) asked = &pageAnswer;
  // When no split page carries the asked number, for example past the last page, the call fails
  // with unknownError instead of returning an empty page.
  if (!asked) {
    qvsflickrSetError(error, QVSflickrError::unknownError());
    return std::nullopt;
  }
  if (!list.pageFilePrefix.isEmpty())
    for (const auto& [number, pageAnswer] : split) cache::write(session.cacheFolder, pageFile(list, number), pageAnswer);
  return *asked;
}

std::optional<QVSflickrJSON> readPage(QVSflickr& flickr, const QVSflickrSession& session, const PagedList& list,
                                      quint64 page, QVSflickrError* error) {
  if (page == 0) page = 1;
  std::optional<QVSflickrJSON> answer;
  if (!list.pageFilePrefix.isEmpty()) answer = cache::read(session.cacheFolder, pageFile(list, page), list.maximumAge);
  // Without a page prefix nothing is cached, so every read goes to the network.
  if (!answer) answer = fetchFivePack(flickr, session, list, page, error);
  if (!answer) return std::nullopt;

  // The preload: on the second page of a five-pack, fetch the next one.
  const QVSflickrJSON* payload = json::nonStatContent(*answer);
  const qint64 p = payload ? json::integerValue(*payload, "page", 0) : 0;
  const qint64 n = payload ? json::integerValue(*payload, "pages", 0) : 0;
  // Page 2 of 20 gives 2 % 5 == 2 and 2 + 4 = 6 <= 20, so page 6's pack is fetched after
  // preloadDelayMs. Page 3, or page 2 of a five-page list, schedules nothing.
  if (p > 0 && p % 5 == 2 && flickr.shouldPreload() && p + 4 <= n && !list.pageFilePrefix.isEmpty()) {
    const quint64 next = quint64(p + 4);
    QVSflickr* client = &flickr;
    flickr.scheduleBackground(flickr.preloadDelayMs(), [client, list, next] {
      // The cache folder of the moment: the account may have changed since.
      const QVSflickrSession now = client->snapshot();
      // A page already cached, for example by a foreground read, is not fetched again. Errors are
      // dropped because no error slot is passed.
      if (cache::exists(now.cacheFolder, pageFile(list, next))) return;
      (void)fetchFivePack(*client, now, list, next, nullptr);
    });
  }
  return answer;
}

// --- 3. Single write ----------------------------------------------------------------

std::optional<QVSflickrJSON> singleWrite(const QVSflickr& flickr, const QVSflickrSession& session,
                                         const Write& write, const Upkeep& upkeep, QVSflickrError* error) {
  if (!requireRights(session, write.rights, error)) return std::nullopt;
  QVSflickrAnswer answer = flickr._executeMethod(session, write.method, write.parameters, write.httpMethod);
  if (QVSflickr::_responseContainsError(answer, nullptr)) {
    qvsflickrSetError(error, QVSflickr::errorForFailedAnswer(answer));
    return std::nullopt;
  }
  // upkeep runs only on a successful answer, with the same session, before the answer is returned.
  if (upkeep) upkeep(session, *answer.json);
  return std::move(answer.json);
}

void patchCachedFile(const QVSflickrSession& session, const QString& name, double maximumAge,
                     const std::function<bool(QVSflickrJSON& answer)>& patch) {
  auto answer = cache::read(session.cacheFolder, name, maximumAge);
  if (!answer) return;
  // When patch returns false, the cached file is deleted rather than left as it was read.
  if (patch(*answer))
    cache::write(session.cacheFolder, name, *answer);
  else
    cache::remove(session.cacheFolder, name);
}

void replaceCachedPhotoEntries(const QVSflickrSession& session,
                               const std::vector<std::pair<QString, QVSflickrJSON>>& entriesByID) {
  if (!session.isSignedIn() || entriesByID.empty()) return;
  const auto own = cache::cacheFileName(QStringLiteral("photosByUser%1"), {session.userID});
  for (const QString& name : cache::fileNames(session.cacheFolder)) {
    double age = 0;
    // Only three kinds of list are touched. The user's own photo lists and photoset lists are read
    // with a 14-day age (1209600 s), and group lists with one day (86400 s). All other files are
    // skipped.
    if (own && name.contains(*own))
      age = 1209600;
    else if (name.contains(QLatin1String("photosOfGroup")))
      age = 86400;
    else if (name.contains(QLatin1String("photosOfPhotoset")))
      age = 1209600;
    else
      continue;
    auto answer = cache::read(session.cacheFolder, name, age);
    QVSflickrJSON* payload = answer ? json::nonStatContent(*answer) : nullptr;
    if (!payload || !payload->is_object() || !payload->contains("photo") || !(*payload)["photo"].is_array())
      continue;
    for (auto& entry : (*payload)["photo"]) {
      const QString id = json::stringValue(entry, "id");
      // Every entry with a matching id is replaced whole. The file is rewritten even when nothing
      // matched.
      for (const auto& [changedID, replacement] : entriesByID)
        if (id == changedID) entry = replacement;
    }
    cache::write(session.cacheFolder, name, *answer);
  }
}

// --- 4. Batch write -----------------------------------------------------------------

BatchOutcome batchWrite(const QVSflickr& flickr, const QVSflickrSession& session, int count,
                        const std::function<std::optional<Write>(int index)>& requestFor,
                        const std::atomic<bool>* cancel) {
  BatchOutcome outcome;
  for (int i = 0; i < count; ++i) {
    // cancel is checked only before each request, so a request already sent completes and its
    // index is still recorded.
    if (cancel && cancel->load()) {
      outcome.cancelled = true;
      break;
    }
    const auto write = requestFor(i);
    // An index for which requestFor gives nothing appears in neither changed nor failed.
    if (!write) continue;
    QVSflickrAnswer answer = flickr._executeMethod(session, write->method, write->parameters, write->httpMethod);
    std::optional<QVSflickrError> found;
    if (QVSflickr::_responseContainsError(answer, &found)) {
      // Only the latest error is kept. A failed answer without a parsed error leaves lastError as
      // it was.
      if (found) outcome.lastError = *found;
      outcome.failed.append(i);
      continue;
    }
    outcome.changed.append(i);
    // answers lines up with changed: one answer per changed index, in the same order.
    outcome.answers.push_back(std::move(*answer.json));
  }
  return outcome;
}

}  // namespace qvsflickr::shapes
