#include "tests/support/fake_flickr_rest.h"

#include "platform/oauth/oauth_signer.h"

namespace testenv {

FlickrRestRequest readFlickrRestRequest(const HttpTestServer::Request& request) {
  namespace oauth = platform::oauth;
  oauth::Parameters all = oauth::parseFormEncoded(request.query);
  // The body is parsed for every POST, whatever its Content-Type; other methods contribute only
  // the query.
  if (request.method == "POST") all += oauth::parseFormEncoded(request.body);
  FlickrRestRequest rest;
  // Query names come before body names, and QMap::insert replaces, so a name sent twice keeps its
  // last value.
  for (const auto& [name, value] : all) {
    if (name == QLatin1String("method"))
      rest.method = value;
    else if (!name.startsWith(QLatin1String("oauth_")) && name != QLatin1String("format") &&
             name != QLatin1String("nojsoncallback"))
      rest.parameters.insert(name, value);
  }
  return rest;
}

nlohmann::ordered_json flickrOk(const char* key, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer[key] = payload;
  answer["stat"] = "ok";
  return answer;
}

nlohmann::ordered_json flickrFailure(int code, const QString& message) {
  return {{"stat", "fail"}, {"code", code}, {"message", message.toStdString()}};
}

}  // namespace testenv
