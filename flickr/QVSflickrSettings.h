#pragma once
// Where the Flickr client talks to and with which application credentials.
// Every host is a whole base address (scheme, host, optional port, no
// trailing slash), so tests point the client at http://127.0.0.1:PORT.
//
// The API key and the shared secret belong to the user's own registered
// application: they are empty by default and the user enters them (see the
// README). The account's token secrets are never settings: they live in the
// keyring.
//
// A value type; the client keeps its own copy under its lock.
#include <QString>

#include "platform/oauth/oauth_signer.h"

struct QVSflickrSettings {
  // REST calls go to apiBase + "/services/rest".
  QString apiBase = QStringLiteral("https://api.flickr.com");
  // The OAuth steps go to webBase + "/services/oauth/request_token",
  // "/services/oauth/authorize" and "/services/oauth/access_token".
  QString webBase = QStringLiteral("https://www.flickr.com");
  // Photos' image addresses start with this; "{farm}" is replaced by the
  // photo's farm number (digits only), e.g. "https://farm{farm}.staticflickr.com".
  // The path ("/server/id_secret_s.jpg") follows.
  QString imageHostPattern = QStringLiteral("https://farm{farm}.staticflickr.com");
  // Uploads go to uploadBase + "/services/upload/".
  QString uploadBase = QStringLiteral("https://up.flickr.com");
  QString apiKey;
  QString sharedSecret;
  // The service accepts only HMAC-SHA1 now; PLAINTEXT stays selectable and
  // is refused by the signer except over https or to the loopback address.
  platform::oauth::SignatureMethod signatureMethod = platform::oauth::SignatureMethod::HmacSha1;
  // Time-outs in seconds: REST calls (connection and idle), and the two
  // token requests of the sign-in.
  int requestTimeoutSeconds = 60;
  int tokenTimeoutSeconds = 10;
  // Where the sign-in's answer comes back: the application's own scheme.
  QString callbackAddress = QStringLiteral("qvstalloryflickrauth:");

  // The settings' user-default keys.
  static const QString kAPIBaseKey;             // "qvsflickrAPIBase"
  static const QString kWebBaseKey;             // "qvsflickrWebBase"
  static const QString kImageHostPatternKey;    // "qvsflickrImageHostPattern"
  static const QString kUploadBaseKey;          // "qvsflickrUploadBase"
  static const QString kAPIKeyKey;              // "qvsflickrAPIKey"
  static const QString kSharedSecretKey;        // "qvsflickrSharedSecret"
  static const QString kSignatureMethodKey;     // "qvsflickrSignatureMethod": "HMAC-SHA1" | "PLAINTEXT"
  static const QString kRequestTimeoutKey;      // "qvsflickrRequestTimeout" (seconds)

  // Registers the defaults above in the user defaults' registration domain.
  static void registerDefaults();
  // The settings as the user defaults hold them (registered values where the
  // user set none). An unknown signature method name gives HMAC-SHA1; a
  // base address that is not http or https keeps the default.
  static QVSflickrSettings fromUserDefaults();

  // The REST endpoint, the OAuth endpoints.
  QString restEndpoint() const { return apiBase + QStringLiteral("/services/rest"); }
  QString requestTokenEndpoint() const { return webBase + QStringLiteral("/services/oauth/request_token"); }
  QString authorizeEndpoint() const { return webBase + QStringLiteral("/services/oauth/authorize"); }
  QString accessTokenEndpoint() const { return webBase + QStringLiteral("/services/oauth/access_token"); }
  // The image host for a farm number: empty when the farm is not all digits
  // (and the pattern needs one).
  QString imageHostForFarm(const QString& farm) const;
  // True when an API key and a shared secret are set.
  bool hasCredentials() const { return !apiKey.isEmpty() && !sharedSecret.isEmpty(); }
};
