/*
 * Reads the Flickr client's settings from the user defaults and registers their default values.
 * registerDefaults() takes every value from a default-constructed QVSflickrSettings, so the
 * registered defaults always match the struct's initialisers; the API key and the shared secret
 * are registered empty. fromUserDefaults() starts from those same initialisers and replaces a
 * field only when the stored value passes that field's check. Base addresses must be web addresses
 * once trimmed and stripped of trailing slashes. The farm pattern must become one once "{farm}" is
 * filled, the signature method must be a known name, and the timeout must lie in 1..3600.
 * tokenTimeoutSeconds and callbackAddress always keep their initialisers.
 */
#include "flickr/QVSflickrSettings.h"

#include <QUrl>
#include <QVariantMap>

#include "platform/defaults/user_defaults.h"
#include "platform/net/http_client.h"

const QString QVSflickrSettings::kAPIBaseKey = QStringLiteral("qvsflickrAPIBase");
const QString QVSflickrSettings::kWebBaseKey = QStringLiteral("qvsflickrWebBase");
const QString QVSflickrSettings::kImageHostPatternKey = QStringLiteral("qvsflickrImageHostPattern");
const QString QVSflickrSettings::kUploadBaseKey = QStringLiteral("qvsflickrUploadBase");
const QString QVSflickrSettings::kAPIKeyKey = QStringLiteral("qvsflickrAPIKey");
const QString QVSflickrSettings::kSharedSecretKey = QStringLiteral("qvsflickrSharedSecret");
const QString QVSflickrSettings::kSignatureMethodKey = QStringLiteral("qvsflickrSignatureMethod");
const QString QVSflickrSettings::kRequestTimeoutKey = QStringLiteral("qvsflickrRequestTimeout");

namespace {

QString withoutTrailingSlash(QString text) {
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return text;
}

// A base address from the settings, or the default when it is not a plain
// http or https address.
QString baseAddress(const platform::UserDefaults& defaults, const QString& key, const QString& fallback) {
  const QString value = withoutTrailingSlash(defaults.stringValue(key).trimmed());
  // A value that fails the check gives the fallback, which each caller passes as the struct's own
  // default.
  return platform::net::isWebAddress(value) ? value : fallback;
}

}  // namespace

void QVSflickrSettings::registerDefaults() {
  // A default-constructed instance supplies the registered values, so the defaults are written in
  // one place only.
  const QVSflickrSettings d;
  platform::UserDefaults::standard().registerDefaults(QVariantMap{
      {kAPIBaseKey, d.apiBase},
      {kWebBaseKey, d.webBase},
      {kImageHostPatternKey, d.imageHostPattern},
      {kUploadBaseKey, d.uploadBase},
      {kAPIKeyKey, QString()},
      {kSharedSecretKey, QString()},
      {kSignatureMethodKey, platform::oauth::signatureMethodName(d.signatureMethod)},
      {kRequestTimeoutKey, d.requestTimeoutSeconds},
  });
}

QVSflickrSettings QVSflickrSettings::fromUserDefaults() {
  const auto& defaults = platform::UserDefaults::standard();
  QVSflickrSettings s;
  s.apiBase = baseAddress(defaults, kAPIBaseKey, s.apiBase);
  s.webBase = baseAddress(defaults, kWebBaseKey, s.webBase);
  s.uploadBase = baseAddress(defaults, kUploadBaseKey, s.uploadBase);
  const QString pattern = withoutTrailingSlash(defaults.stringValue(kImageHostPatternKey).trimmed());
  if (platform::net::isWebAddress(QString(pattern).replace(QStringLiteral("{farm}"), QStringLiteral("1"))))
    s.imageHostPattern = pattern;
  // The credentials are only trimmed, not checked; an empty one leaves hasCredentials() false.
  s.apiKey = defaults.stringValue(kAPIKeyKey).trimmed();
  s.sharedSecret = defaults.stringValue(kSharedSecretKey).trimmed();
  platform::oauth::SignatureMethod method;
  // `method` is read only when the lookup answers true; an unknown name keeps HMAC-SHA1.
  if (platform::oauth::signatureMethodFromName(defaults.stringValue(kSignatureMethodKey).trimmed(), &method))
    s.signatureMethod = method;
  const qint64 timeout = defaults.integerValue(kRequestTimeoutKey);
  // Zero, negative values and values above 3600 keep the 60-second default.
  if (timeout > 0 && timeout <= 3600) s.requestTimeoutSeconds = int(timeout);
  return s;
}

QString QVSflickrSettings::imageHostForFarm(const QString& farm) const {
  // A pattern without the placeholder is the same host for every farm, even an empty or
  // non-numeric one.
  if (!imageHostPattern.contains(QStringLiteral("{farm}"))) return imageHostPattern;
  if (farm.isEmpty()) return {};
  for (const QChar c : farm)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return {};
  return QString(imageHostPattern).replace(QStringLiteral("{farm}"), farm);
}
