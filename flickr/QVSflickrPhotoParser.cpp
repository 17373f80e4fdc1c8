/*
 * Turns the service's JSON answers into photo objects and result pages. The readers in the answer
 * namespace look a member up by key and coerce whatever it holds (number, string, boolean, or an
 * object wrapping the value under "_content") into an integer, double, text, flag, address or
 * date, falling back to zero, empty or a given default instead of failing. photoFromDictionary
 * runs every field of one list entry through these readers, including the sizes of kListSizes.
 * parsePhotoResponse takes the answer's first non-"stat" member as the payload, reads its paging
 * counts and turns each entry of its "photo" array into a photo.
 */
#include "flickr/QVSflickrPhotoParser.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <limits>

using nlohmann::ordered_json;

namespace qvsflickr {
namespace answer {
namespace {

// Null both when the parent is not an object and when the key is absent, so every reader below
// treats the two cases alike.
const ordered_json* member(const ordered_json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The leading integer of a text, as C's strtoll reads it but clamped and
// without its locale: blanks, a sign, digits; the rest is ignored.
std::optional<qint64> leadingInteger(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Nothing to read unless a digit follows the blanks and sign, so "abc" or "-" give no value,
  // which the callers turn into 0.
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
  qint64 v = 0;
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const int d = s[i] - '0';
    // Tests overflow before multiplying: v*10+d stays within kMax only while v <= (kMax-d)/10.
    // Past that the value sticks at kMax and the remaining digits are skipped, so twenty nines
    // read as kMax, and with a minus sign as -kMax.
    if (v > (kMax - d) / 10) {
      v = kMax;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      break;
    }
    v = v * 10 + d;
  }
  return negative ? -v : v;
}

std::optional<qint64> integerOf(const ordered_json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<quint64>();
    // Unsigned values above the qint64 range clamp to its maximum.
    return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
  }
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    // The ±9.2e18 bounds sit just inside the qint64 range, so the cast below cannot overflow;
    // other floats truncate toward zero (4.9 gives 4, -4.9 gives -4).
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) return leadingInteger(v.get_ref<const std::string&>());
  if (v.is_object()) {
    // A wrapper object {"_content": value} reads as its value, recursively.
    if (const auto* c = member(v, "_content")) return integerOf(*c);
  }
  return std::nullopt;
}

std::optional<double> numberOf(const ordered_json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_string()) {
    bool ok = false;
    // Texts are read in the C locale after trimming, so "1.5" gives 1.5 whatever the user's
    // locale, while "1,5" and non-finite results give no value.
    const double d = QLocale::c().toDouble(QString::fromStdString(v.get_ref<const std::string&>()).trimmed(), &ok);
    if (ok && std::isfinite(d)) return d;
    return std::nullopt;
  }
  if (v.is_object()) {
    if (const auto* c = member(v, "_content")) return numberOf(*c);
  }
  return std::nullopt;
}

QString textOf(const ordered_json& v) {
  if (v.is_string()) return QString::fromStdString(v.get_ref<const std::string&>());
  if (v.is_number_unsigned()) return QString::number(v.get<quint64>());
  if (v.is_number_integer()) return QString::number(v.get<qint64>());
  // The shortest form that reads back to the same double, so 0.1 becomes "0.1".
  if (v.is_number_float()) return QString::number(v.get<double>(), 'g', QLocale::FloatingPointShortest);
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
  if (v.is_null()) return QLatin1String("");
  if (v.is_object()) {
    if (const auto* c = member(v, "_content")) return textOf(*c);
  }
  return {};
}

QString text(const ordered_json& object, const char* key) {
  const auto* v = member(object, key);
  return v ? textOf(*v) : QString();
}

qint64 integer(const ordered_json& object, const char* key) {
  const auto* v = member(object, key);
  // A missing key and an unreadable value both read as 0.
  return v ? integerOf(*v).value_or(0) : 0;
}

quint64 unsignedInteger(const ordered_json& object, const char* key) {
  const qint64 v = integer(object, key);
  // Negative values clamp to 0, so "-3" gives 0.
  return v < 0 ? 0 : quint64(v);
}

double number(const ordered_json& object, const char* key, double fallback) {
  const auto* v = member(object, key);
  if (!v) return fallback;
  return numberOf(*v).value_or(fallback);
}

bool boolean(const ordered_json& object, const char* key) {
  const auto* v = member(object, key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  // Any non-zero number is true, including 0.5.
  if (v->is_number()) return v->get<double>() != 0;
  const QString t = textOf(*v).trimmed();
  if (t.isEmpty()) return false;
  // After an optional sign and leading zeros, a non-zero digit means true ("007", "-1"); otherwise
  // the text is true only if it starts with t or y ("true", "yes"), so "0", "000" and "no" are
  // false.
  int i = 0;
  if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) i = 1;
  while (i < t.size() && t[i] == QLatin1Char('0')) ++i;
  if (i < t.size() && t[i] >= QLatin1Char('1') && t[i] <= QLatin1Char('9')) return true;
  const QChar c = t[0].toLower();
  return c == QLatin1Char('t') || c == QLatin1Char('y');
}

}  // namespace

// Only an absolute http or https address with a host survives; relative, malformed or other-scheme
// texts give an empty QUrl.
QUrl webAddress(const ordered_json& object, const char* key) {
  const QString t = text(object, key).trimmed();
  if (t.isEmpty()) return {};
  const QUrl url(t, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
  return url;
}

QDateTime unixDate(const ordered_json& object, const char* key) {
  const qint64 seconds = integer(object, key);
  // 0, which a missing or unreadable key also yields, means no date.
  if (seconds == 0) return {};
  // Beyond what a date can hold (QDateTime covers far more than Flickr's dates).
  if (seconds > 253402300799LL || seconds < -62135596800LL) return {};
  // The seconds are read as UTC.
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QDateTime takenDate(const QString& text) {
  if (text.isEmpty()) return {};
  // The text must match the format exactly in the C locale; setTimeZone then keeps the read date
  // and time fields and marks them as the system's local time, without shifting them.
  QDateTime d = QLocale::c().toDateTime(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"), QCalendar());
  if (!d.isValid()) return {};
  d.setTimeZone(QTimeZone::systemTimeZone());
  return d;
}

// A licence number n from 0 to 6 maps to bit n+1, e.g. 4 gives 1 << 5 = 32; a missing key or any
// value that is not such a whole number gives 2, the same bit as licence 0.
quint64 licenseBit(const ordered_json& object, const char* key) {
  const auto* v = member(object, key);
  if (!v) return 2;
  const auto l = integerOf(*v);
  // Only a whole licence number counts ("4.5" or "4x" is no licence).
  if (!l || *l < 0 || *l > 6) return 2;
  if (v->is_string()) {
    const QString t = textOf(*v).trimmed();
    // The trimmed text must be exactly the number's decimal form: " 4 " passes, while "04", "+4"
    // and "4x" do not.
    if (t != QString::number(*l)) return 2;
  }
  // 4.0 passes as licence 4; 4.5 does not.
  if (v->is_number_float() && v->get<double>() != double(*l)) return 2;
  return quint64(1) << (*l + 1);
}

}  // namespace answer

namespace {

// One photo size with the answer keys of its address, width and height.
struct SizeKeys {
  unsigned code;
  const char* url;
  const char* width;
  const char* height;
};

// The sizes a photo list names. The 150 and 320 sizes are not read: photo
// lists are asked only for the sizes below (the extras of every list).
constexpr SizeKeys kListSizes[] = {
    {QVSflickrPhotoSize::Square, "url_sq", "width_sq", "height_sq"},
    {QVSflickrPhotoSize::Thumbnail, "url_t", "width_t", "height_t"},
    {QVSflickrPhotoSize::Small, "url_s", "width_s", "height_s"},
    {QVSflickrPhotoSize::Medium, "url_m", "width_m", "height_m"},
    {QVSflickrPhotoSize::Medium640, "url_z", "width_z", "height_z"},
    {QVSflickrPhotoSize::Medium800, "url_c", "width_c", "height_c"},
    {QVSflickrPhotoSize::Large, "url_l", "width_l", "height_l"},
    {QVSflickrPhotoSize::Large1600, "url_h", "width_h", "height_h"},
    {QVSflickrPhotoSize::Large2048, "url_k", "width_k", "height_k"},
    {QVSflickrPhotoSize::Original, "url_o", "o_width", "o_height"},
};

}  // namespace

// A non-object entry gives null. Absent coordinates default to kNoLocation, and absent sizes to an
// empty address and a 0 by 0 pixel size.
QVSflickrPhotoPtr photoFromDictionary(const ordered_json& d) {
  using namespace answer;
  if (!d.is_object()) return nullptr;
  auto photo = std::make_shared<QVSflickrPhoto>();
  photo->setOwnerID(text(d, "owner"));
  photo->setPhotoID(text(d, "id"));
  photo->setSecret(text(d, "secret"));
  photo->setServer(text(d, "server"));
  photo->setFarm(text(d, "farm"));
  photo->setTitle(text(d, "title"));
  photo->setIsPublic(boolean(d, "ispublic"));
  photo->setIsFriend(boolean(d, "isfriend"));
  photo->setIsFamily(boolean(d, "isfamily"));
  photo->setCanComment(boolean(d, "can_comment"));
  photo->setCanAddMeta(boolean(d, "can_addmeta"));
  photo->setCanBlog(boolean(d, "can_blog"));
  photo->setCanPrint(boolean(d, "can_print"));
  photo->setCanDownload(boolean(d, "can_download"));
  photo->setCanShare(boolean(d, "can_share"));
  photo->setSafetyLevel(integer(d, "safety_level"));
  photo->setLicense(licenseBit(d, "license"));
  photo->setDateTaken(takenDate(text(d, "datetaken")));
  photo->setDateUpload(unixDate(d, "dateupload"));
  photo->setDateLastUpdated(unixDate(d, "lastupdate"));
  photo->setOwner(text(d, "ownername"));
  photo->setOwnerIconServer(text(d, "iconserver"));
  photo->setOwnerIconFarm(text(d, "iconfarm"));
  photo->setOriginalsecret(text(d, "originalsecret"));
  photo->setOriginalFormat(text(d, "originalformat"));
  photo->setLatitude(number(d, "latitude", QVSflickrPhoto::kNoLocation));
  photo->setLongitude(number(d, "longitude", QVSflickrPhoto::kNoLocation));
  photo->setLocationAccuracy(unsignedInteger(d, "accuracy"));
  photo->setTags(text(d, "tags"));
  photo->setViews(unsignedInteger(d, "views"));
  // Any media value other than exactly "photo", including none, counts as type 1.
  photo->setMediaType(text(d, "media") == QLatin1String("photo") ? 0 : 1);
  for (const SizeKeys& s : kListSizes) {
    photo->setURLForSize(s.code, webAddress(d, s.url));
    photo->setPixelSizeForSize(s.code, QSizeF(number(d, s.width, 0), number(d, s.height, 0)));
  }
  photo->setPhotoDescription(text(d, "description"));
  photo->setGalleryComment(text(d, "comment"));
  // Keeps the whole raw entry alongside the parsed fields.
  photo->setDictionaryRepresentation(d);
  return photo;
}

QVSflickrReturnObjectsContainerPtr parsePhotoResponse(const ordered_json& response) {
  if (!response.is_object()) return nullptr;
  auto page = std::make_shared<QVSflickrReturnObjectsContainer>();
  const ordered_json* payload = nullptr;
  // ordered_json keeps the answer's member order, so this takes the first member listed that is
  // not "stat".
  for (auto it = response.begin(); it != response.end(); ++it) {
    if (it.key() != "stat") {
      payload = &it.value();
      break;
    }
  }
  // An answer without a payload gives an empty page with zero counts, not null.
  if (!payload) return page;
  // These reads are harmless on a non-object payload: member returns null and each count becomes
  // 0.
  page->setPage(answer::unsignedInteger(*payload, "page"));
  page->setPages(answer::unsignedInteger(*payload, "pages"));
  page->setTotal(answer::unsignedInteger(*payload, "total"));
  if (!payload->is_object()) return page;
  const auto list = payload->find("photo");
  if (list == payload->end() || !list->is_array()) return page;
  QList<QVSflickrObjectPtr> photos;
  photos.reserve(qsizetype(list->size()));
  for (const auto& entry : *list)
    if (auto photo = photoFromDictionary(entry)) photos.append(std::move(photo));
  page->setObjects(photos);
  return page;
}

}  // namespace qvsflickr
