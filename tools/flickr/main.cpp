// vimmerly-flickr: signs in, lists and downloads with the Flickr client, as
// the application does, for acceptance tests and benchmarks.
//
//   vimmerly-flickr [--api-base URL] [--web-base URL] [--upload-base URL] [--key KEY] [--secret SECRET] COMMAND
//     sign-in [--rights read|write|delete]  prints the authorization address, reads the callback
//                                           address from stdin, prints "USERID<TAB>username"
//     accounts                              "USERID<TAB>username" per stored account
//     sign-out                              forgets every account, its keyring item and the cache
//     photosets                             "ID<TAB>title<TAB>photo count" per set
//     photos SETID                          "ID<TAB>title<TAB>address of the largest size", every page
//     download SETID DIR                    every photo of the set at its best size; prints each path
//     upload [--title TEXT] FILE            uploads the file to the photostream; prints the new photo's ID
//
// Exit status 0 on success; 1 with the error's title and description on
// stderr. The account used is the first stored one (in user-ID order).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrFileNames.h"
#include "flickr/QVSflickrPhoto.h"
#include "flickr/QVSflickrRecords.h"
#include "flickr/QVSflickrUpload.h"
#include "platform/defaults/user_defaults.h"
#include "platform/net/http_client.h"

namespace {

void out(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void fail(const QString& title, const QString& description = QString()) {
  std::fputs(title.toUtf8().constData(), stderr);
  std::fputc('\n', stderr);
  if (!description.isEmpty()) {
    std::fputs(description.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
  }
  std::exit(1);
}

[[noreturn]] void fail(const QVSflickrError& error) {
  fail(error.errorTitle().isEmpty() ? QStringLiteral("Failed") : error.errorTitle(), error.errorDescription());
}

[[noreturn]] void usage() {
  fail(QStringLiteral("usage: vimmerly-flickr [--api-base URL] [--web-base URL] [--key KEY] [--secret SECRET] "
                      "sign-in [--rights read|write|delete] | accounts | sign-out | photosets | photos SETID | "
                      "download SETID DIR | upload [--title TEXT] FILE"));
}

// Ends the event loop when the upload ends; keeps the new photo's ID.
class UploadWaiter : public QObject, public QVSflickrUploaderDelegate {
 public:
  bool implements(Method method) const override { return method == Method::Failed || method == Method::Finished; }
  void flickrUploaderFailed(QVSflickr*, quint64) override { QCoreApplication::quit(); }
  void flickrUploaderFinished(QVSflickr*, quint64, const QString& id) override {
    photoID = id;
    QCoreApplication::quit();
  }
  QString photoID;
};

// Restores the first stored account; false when none is complete.
bool restoreAccount(QVSflickr& flickr) {
  const auto accounts = flickr.authorizedUsers();
  for (auto it = accounts.begin(); it != accounts.end(); ++it)
    if (flickr.setAuthorization(it.value())) return true;
  return false;
}

QVSflickrPhotoSetPtr findSet(QVSflickr& flickr, const QString& setID) {
  QVSflickrError error;
  const auto sets = flickr.photoSetsOfUser(nullptr, &error);
  if (!sets) fail(error);
  for (const auto& set : sets->objectsOf<QVSflickrPhotoSet>())
    if (set->photosetID() == setID) return set;
  fail(QStringLiteral("No such album"), QStringLiteral("The account has no album %1.").arg(setID));
}

QList<QVSflickrPhotoPtr> allPhotos(QVSflickr& flickr, const QVSflickrPhotoSetPtr& set) {
  QList<QVSflickrPhotoPtr> photos;
  quint64 pages = 1;
  for (quint64 page = 1; page <= pages; ++page) {
    QVSflickrError error;
    const auto container = flickr.photosOfPhotoset(set, page, &error);
    if (!container) fail(error);
    pages = container->pages();
    photos += container->objectsOf<QVSflickrPhoto>();
  }
  return photos;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvale"));
  QCoreApplication::setApplicationName(QStringLiteral("Vimmerly"));
  std::setlocale(LC_NUMERIC, "C");

  QStringList args = app.arguments().mid(1);
  QVSflickrSettings::registerDefaults();
  platform::UserDefaults::standard().registerDefaults(QVariantMap{{QVSflickr::kAuthorizationsKey, QVariantMap()}});
  QVSflickrSettings settings = QVSflickrSettings::fromUserDefaults();
  auto take = [&](const QString& option) {
    if (args.size() < 2) usage();
    args.removeFirst();
    return args.takeFirst();
  };
  while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
    const QString option = args.first();
    if (option == QLatin1String("--api-base")) settings.apiBase = take(option);
    else if (option == QLatin1String("--web-base")) settings.webBase = take(option);
    else if (option == QLatin1String("--key")) settings.apiKey = take(option);
    else if (option == QLatin1String("--secret")) settings.sharedSecret = take(option);
    else if (option == QLatin1String("--upload-base")) settings.uploadBase = take(option);
    else usage();
  }
  if (args.isEmpty()) usage();
  for (QString* base : {&settings.apiBase, &settings.webBase, &settings.uploadBase})
    if (!platform::net::isWebAddress(*base)) fail(QStringLiteral("Not a web address: %1").arg(*base));
  // Images of the fake come from the same host; the settings' pattern otherwise.
  const QString command = args.takeFirst();

  QVSflickr flickr(settings);

  if (command == QLatin1String("sign-in")) {
    quint64 rights = 0;
    if (args.size() == 2 && args[0] == QLatin1String("--rights")) {
      const QString r = args[1];
      if (r == QLatin1String("read")) rights = 0;
      else if (r == QLatin1String("write")) rights = 1;
      else if (r == QLatin1String("delete")) rights = 2;
      else usage();
    } else if (!args.isEmpty()) {
      usage();
    }
    QVSflickrError error;
    const auto page = flickr.beginAuthorization(rights, &error);
    if (!page) fail(error);
    out(page->toString(QUrl::FullyEncoded));
    std::string line;
    if (!std::getline(std::cin, line)) fail(QStringLiteral("No callback address on the standard input"));
    const QUrl callback(QString::fromStdString(line).trimmed());
    if (!flickr.completeAuthorization(callback, &error)) fail(error);
    const auto user = flickr.authorizedUser();
    out(user->userID() + QLatin1Char('\t') + user->username());
    return 0;
  }
  if (command == QLatin1String("accounts")) {
    if (!args.isEmpty()) usage();
    const auto accounts = flickr.authorizedUsers();
    for (auto it = accounts.begin(); it != accounts.end(); ++it)
      out(it.key() + QLatin1Char('\t') + (it.value().user ? it.value().user->username() : QString()));
    return 0;
  }
  if (command == QLatin1String("sign-out")) {
    if (!args.isEmpty()) usage();
    QVSflickrError error;
    if (!flickr.signOut(&error)) fail(error);
    return 0;
  }

  if (!restoreAccount(flickr))
    fail(QVSflickrError::notAuthorizedError());

  if (command == QLatin1String("photosets")) {
    if (!args.isEmpty()) usage();
    QVSflickrError error;
    const auto sets = flickr.photoSetsOfUser(nullptr, &error);
    if (!sets) fail(error);
    for (const auto& set : sets->objectsOf<QVSflickrPhotoSet>())
      out(QStringLiteral("%1\t%2\t%3").arg(set->photosetID(), set->title()).arg(set->photoCount()));
    return 0;
  }
  if (command == QLatin1String("photos")) {
    if (args.size() != 1) usage();
    const auto set = findSet(flickr, args[0]);
    for (const auto& photo : allPhotos(flickr, set))
      out(QStringLiteral("%1\t%2\t%3")
              .arg(photo->photoID(), photo->title(),
                   photo->downloadURLForSize(QVSflickrPhotoSize::Original).toString(QUrl::FullyEncoded)));
    return 0;
  }
  if (command == QLatin1String("download")) {
    if (args.size() != 2) usage();
    const auto set = findSet(flickr, args[0]);
    const QString dir = QDir(args[1]).absolutePath();
    if (!QDir().mkpath(dir)) fail(QStringLiteral("Cannot make the folder %1").arg(dir));
    for (const auto& photo : allPhotos(flickr, set)) {
      const QUrl url = photo->downloadURLForSize(QVSflickrPhotoSize::Original);
      const auto stem = qvsflickr::safeNamePart(photo->photoID());
      if (!stem || !platform::net::isWebAddress(url.toString())) {
        fail(QStringLiteral("Cannot download %1").arg(photo->photoID()),
             QStringLiteral("The photo has no usable address."));
      }
      const QString ext = qvsflickr::imageExtension(QFileInfo(url.path()).suffix());
      platform::net::Request request;
      request.url = url.toString(QUrl::FullyEncoded);
      request.downloadPath = dir + QLatin1Char('/') + *stem + QLatin1Char('.') + ext;
      platform::Error netError;
      const auto response = platform::net::perform(request, &netError);
      if (!response) fail(QVSflickrError::fromTransport(netError));
      if (!response->isSuccess())
        fail(QStringLiteral("Cannot download %1").arg(photo->photoID()),
             QStringLiteral("The image host answered %1.").arg(response->status));
      out(request.downloadPath);
    }
    return 0;
  }
  if (command == QLatin1String("upload")) {
    QString title;
    while (args.size() > 1 && args.first() == QLatin1String("--title")) {
      args.removeFirst();
      title = args.takeFirst();
    }
    if (args.size() != 1) usage();
    const QString path = QFileInfo(args[0]).absoluteFilePath();
    if (!QFileInfo(path).isFile()) fail(QStringLiteral("No such file"), path);
    UploadWaiter waiter;
    if (!qvsflickr::uploadItemAtURL(flickr, QUrl::fromLocalFile(path), title, QString(), {}, false, false, false, 1,
                                    1, false, &waiter))
      fail(QVSflickrError::insufficientPermissionsError());
    app.exec();
    if (waiter.photoID.isEmpty())
      fail(QStringLiteral("Upload failed"), QStringLiteral("The service did not take %1.").arg(path));
    out(waiter.photoID);
    return 0;
  }
  usage();
}
