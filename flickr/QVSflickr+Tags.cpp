// Tag lists: the service's hot tags, a user's tags, the account's raw tags
// and its most used tags. Each is a cached read parsed into tag texts.
#include <QMap>

#include "flickr/QVSflickrPhotoOperations.h"
#include "flickr/QVSflickrShapesExtra.h"
#include "platform/strings/localized_strings.h"

namespace qvsflickr {

using json::stringValue;

namespace {

// Looks up `key` in an object. A non-object, or a missing key, yields a reference to a static
// empty value, so lookups can be chained as `member(member(x, "tags"), "tag")` with no checks in
// between. The static lives for the whole program, so the reference returned never dangles.
const QVSflickrJSON& member(const QVSflickrJSON& o, const char* key) {
  static const QVSflickrJSON none;
  if (!o.is_object()) return none;
  const auto it = o.find(key);
  return it == o.end() ? none : *it;
}

// When `json::nonStatContent` finds nothing, this returns the same kind of static empty value.
// Every parser below then sees a non-array and returns an empty list instead of failing.
const QVSflickrJSON& payloadOf(const QVSflickrJSON& answer) {
  static const QVSflickrJSON none;
  const QVSflickrJSON* p = json::nonStatContent(answer);
  return p ? *p : none;
}

// The "_content" of each entry of a tag array.
QStringList contents(const QVSflickrJSON& list) {
  // Anything that is not an array gives an empty list. An array gives one text per entry, in the
  // array's order.
  QStringList tags;
  if (list.is_array())
    for (const auto& e : list) tags.append(stringValue(e, "_content"));
  return tags;
}

// When `shapes::cachedRead` yields nothing, this returns nullopt and leaves `error` as that call
// set it. The parser runs only on an answer that was actually read.
std::optional<QStringList> read(QVSflickr& flickr, const QVSflickrSession& session, const shapes::CachedRead& r,
                                QVSflickrError* error, const std::function<QStringList(const QVSflickrJSON&)>& parse) {
  const auto answer = shapes::cachedRead(flickr, session, r, error);
  if (!answer) return std::nullopt;
  return parse(*answer);
}

// Own lists need both a token and an account.
bool ownAccount(const QVSflickrSession& session, QVSflickrError* error) {
  // `shapes::requireSignIn` fills `error` when it refuses, so callers just return nullopt.
  return shapes::requireSignIn(session, error);
}

// Numeric text order: runs of digits compare by value (9 before 10); a text
// that begins a longer one comes first (10, 10-0, 10-1, 10-10, 11).
bool numericLess(const QString& a, const QString& b) {
  // Two indexes walk the texts side by side. They advance by whole digit runs when both sides sit
  // on a digit, and by one character otherwise. Trace for "10-1" against "10-10": the runs "10"
  // and "10" are equal, the '-' characters are equal, then the run "1" is shorter than "10", so
  // the result is true.
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype ie = i, je = j;
      while (ie < a.size() && a[ie].isDigit()) ++ie;
      while (je < b.size() && b[je].isDigit()) ++je;
      // Compare the runs by value: strip leading zeros, then length, then digits.
      QStringView ra = QStringView(a).mid(i, ie - i), rb = QStringView(b).mid(j, je - j);
      while (ra.size() > 1 && ra.front() == QLatin1Char('0')) ra = ra.mid(1);
      while (rb.size() > 1 && rb.front() == QLatin1Char('0')) rb = rb.mid(1);
      // Leading zeros are already stripped, so "007" and "7" tie here and at the next line. The
      // walk then goes on past both runs.
      if (ra.size() != rb.size()) return ra.size() < rb.size();
      if (const int c = ra.compare(rb); c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // One text is used up. The text with fewer characters left sorts first. For "10" against "10-0":
  // 0 left against 2 left, so the result is true.
  return a.size() - i < b.size() - j;
}

}  // namespace

// Orders the account's popular tags from most used to least. Each tag is keyed by its count. A
// repeated count gets a suffix, so two tags with count 5 become keys "5" and "5-0", and a third
// becomes "5-1". The keys are sorted numerically ascending, then prepended one by one, which
// reverses them. For counts 5, 5 and 12 the result is: the 12 tag, the second 5 tag, the first 5
// tag.
QStringList popularTagsFromAnswer(const QVSflickrJSON& answer) {
  const QVSflickrJSON& list = member(member(payloadOf(answer), "tags"), "tag");
  QMap<QString, QString> byKey;
  if (list.is_array())
    for (const auto& e : list) {
      const QString count = stringValue(e, "count");
      QString key = count;
      for (qint64 suffix = 0; byKey.contains(key); ++suffix)
        key = QStringLiteral("%1-%2").arg(json::integerValue(e, "count")).arg(suffix);
      byKey.insert(key, stringValue(e, "_content"));
    }
  QStringList keys = byKey.keys();
  // `QMap::keys` comes back in plain text order, where "12" sorts before "5". This re-sort puts
  // the keys in numeric order instead.
  std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return numericLess(a, b); });
  QStringList result;
  for (const QString& key : keys) result.prepend(byKey.value(key));
  return result;
}

std::optional<QStringList> hotTagsForPeriod(QVSflickr& flickr, const QString& period, QVSflickrError* error) {
  qvsflickrSetError(error, {});
  // Any period other than "week", including an empty one, is read as "day". So only two cache
  // files and two cache ages ever occur.
  const QString p = period == QLatin1String("week") ? period : QStringLiteral("day");
  return read(flickr, flickr.snapshot(),
              {QStringLiteral("flickr.tags.getHotList"), {{QStringLiteral("period"), p}},
               QStringLiteral("hotTags%1.xml").arg(p), p == QLatin1String("week") ? 604800.0 : 86400.0},
              error, [](const QVSflickrJSON& a) { return contents(member(payloadOf(a), "tag")); });
}

std::optional<QStringList> allTagsOfUser(QVSflickr& flickr, const QVSflickrUserPtr& user, QVSflickrError* error) {
  qvsflickrSetError(error, {});
  const QVSflickrSession session = flickr.snapshot();
  // A null user falls back to the signed-in user. When neither exists, the error below is
  // reported.
  const QVSflickrUserPtr subject = user ? user : session.authorizedUser;
  const QString id = subject ? subject->userID() : QString();
  const QString name = shapes::fileName(QStringLiteral("allTags%1.xml"), {id});
  // Refuses when there is no user, the user has no ID, or `shapes::fileName` gives no cache name
  // for the ID. The localized error is set and no request is made.
  if (!subject || id.isEmpty() || name.isEmpty()) {
    qvsflickrSetError(error,
                      QVSflickrError(platform::localizedString(QStringLiteral("QVSAllTagsOfUserNoUserSpecified")),
                                     platform::localizedString(QStringLiteral("QVSAllTagsOfUserNoUserSpecifiedMsg"))));
    return std::nullopt;
  }
  return read(flickr, session,
              {QStringLiteral("flickr.tags.getListUser"), {{QStringLiteral("user_id"), id}}, name, 604800}, error,
              [](const QVSflickrJSON& a) { return contents(member(member(payloadOf(a), "tags"), "tag")); });
}

std::optional<QStringList> allTagsForAuthorizedUser(QVSflickr& flickr, QVSflickrError* error) {
  qvsflickrSetError(error, {});
  const QVSflickrSession session = flickr.snapshot();
  if (!ownAccount(session, error)) return std::nullopt;
  return read(flickr, session,
              {QStringLiteral("flickr.tags.getListUserRaw"), {},
               shapes::fileName(QStringLiteral("ownAllTags%1.xml"), {session.userID}), 259200},
              error, [](const QVSflickrJSON& a) {
                QStringList tags;
                // The raw list nests one level deeper than the other lists. The `_content` texts
                // of each tag's "raw" array are appended in order, so a tag with several raw
                // spellings adds several texts.
                const QVSflickrJSON& list = member(member(payloadOf(a), "tags"), "tag");
                if (list.is_array())
                  for (const auto& e : list) tags += contents(member(e, "raw"));
                return tags;
              });
}

std::optional<QStringList> popularTagsForAuthorizedUser(QVSflickr& flickr, QVSflickrError* error) {
  qvsflickrSetError(error, {});
  const QVSflickrSession session = flickr.snapshot();
  if (!ownAccount(session, error)) return std::nullopt;
  // Asks the service for at most 50 of the account's most used tags. The answer is then ordered by
  // `popularTagsFromAnswer`.
  return read(flickr, session,
              {QStringLiteral("flickr.tags.getListUserPopular"), {{QStringLiteral("count"), QStringLiteral("50")}},
               shapes::fileName(QStringLiteral("ownPopularTags%1.xml"), {session.userID}), 604800},
              error, popularTagsFromAnswer);
}

}  // namespace qvsflickr
