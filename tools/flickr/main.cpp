// vimmerly-flickr: signs in, lists and downloads with the Flickr client, as
// the application does, for acceptance tests and benchmarks.
//
//   vimmerly-flickr [--api-base URL] [--web-base URL] [--upload-base URL] [--account ID] COMMAND
//     sign-in [--rights read|write|delete]  prints the authorization address, reads the callback
//                                           address from stdin, prints "USERID<TAB>username"
//     accounts                              "USERID<TAB>username" per stored account
//     sign-out                              forgets every account, its keyring item and the cache
//     photosets                             "ID<TAB>title<TAB>photo count" per set
//     photos SETID                          "ID<TAB>title<TAB>address of the largest size", every page
//     download SETID DIR                    every photo of the set at its best size; prints each path
//     upload [--title TEXT] FILE            uploads the file to the photostream; prints the new photo's ID
//   vimmerly-flickr --help                  this text, on stdout
//
// The application's API key and shared secret come from the environment
// (VIMMERLY_FLICKR_API_KEY, VIMMERLY_FLICKR_SHARED_SECRET) or else from the
// settings file, never from the command line, where every local user's
// process list would show them.
//
// Output is one record per line, fields separated by a tab; a tab, a line
// break or a backslash inside a field is written as \t, \n, \r or \\.
//
// Exit status 0 on success; 1 with the error's title and description on
// stderr. The account used is the one --account names, else the first
// stored one (in user-ID order). A download goes on past a photo that fails
// and keeps only files that are images; it lists every failure at the end
// and then exits 1.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>
#include <QTextStream>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "flickr/QVSflickr.h"
#include "flickr/QVSflickrFileNames.h"
#include "flickr/QVSflickrPhoto.h"
#include "flickr/QVSflickrRecords.h"
#include "flickr/QVSflickrUpload.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/outside_file.h"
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

const char kUsage[] =
    "usage: vimmerly-flickr [--api-base URL] [--web-base URL] [--upload-base URL] [--account ID] COMMAND\n"
    "commands:\n"
    "  sign-in [--rights read|write|delete]  sign in in the browser; reads the callback address on stdin\n"
    "  accounts                              the stored accounts: ID<TAB>username\n"
    "  sign-out                              forget every account and empty the cache\n"
    "  photosets                             the account's albums: ID<TAB>title<TAB>photo count\n"
    "  photos SETID                          an album's photos: ID<TAB>title<TAB>address\n"
    "  download SETID DIR                    save an album's photos into DIR; prints each file\n"
    "  upload [--title TEXT] FILE            upload FILE to the photostream; prints the new ID\n"
    "options:\n"
    "  --api-base URL     the REST service's base address\n"
    "  --web-base URL     the sign-in pages' base address\n"
    "  --upload-base URL  the upload service's base address\n"
    "  --account ID       the stored account to use (default: the first)\n"
    "  --help             this text\n"
    "The API key and shared secret are read from VIMMERLY_FLICKR_API_KEY and\n"
    "VIMMERLY_FLICKR_SHARED_SECRET, else from the settings file.\n"
    "In the output a tab, line break or backslash inside a field reads \\t, \\n, \\r, \\\\.\n";

[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(1);
}

// One field of an output line: a tab or a line break inside it would split
// the record, so they (and the backslash that escapes them) are escaped.
QString field(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('\\')) escaped += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\t')) escaped += QStringLiteral("\\t");
    else if (c == QLatin1Char('\n')) escaped += QStringLiteral("\\n");
    else if (c == QLatin1Char('\r')) escaped += QStringLiteral("\\r");
    else escaped += c;
  }
  return escaped;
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

// Restores the named stored account (empty: the first complete one).
void restoreAccount(QVSflickr& flickr, const QString& accountID) {
  const auto accounts = flickr.authorizedUsers();
  if (!accountID.isEmpty()) {
    const auto it = accounts.find(accountID);
    if (it == accounts.end())
      fail(QStringLiteral("No such account"),
           QStringLiteral("No account %1 is stored; \"accounts\" lists the stored ones.").arg(accountID));
    if (!flickr.setAuthorization(it.value()))
      fail(QStringLiteral("The account cannot be used"),
           QStringLiteral("The sign-in of %1 is incomplete (is the keyring unlocked?). Please sign in again.")
               .arg(accountID));
    return;
  }
  for (auto it = accounts.begin(); it != accounts.end(); ++it)
    if (flickr.setAuthorization(it.value())) return;
  fail(QVSflickrError::notAuthorizedError());
}

// Why a downloaded file is no photo; empty when it is an image.
QString notAnImage(const platform::net::Response& response, const QString& path) {
  if (response.bodyBytes == 0) return QStringLiteral("the image host answered with no data");
  const QByteArray type = response.mimeType();
  if (type == "text/html" || type == "application/xhtml+xml" || type.startsWith("text/"))
    return QStringLiteral("the image host answered with a page (%1), not an image").arg(QString::fromLatin1(type));
  // The whole picture must decode (a header alone proves nothing); a small
  // scaled decode keeps that cheap for large photos.
  const std::unique_ptr<QFile> file = platform::openOutsideDevice(path);
  if (!file) return QStringLiteral("the image host answered with something that is not an image");
  QImageReader reader(file.get());
  const QSize size = reader.size();
  if (!reader.canRead() || !size.isValid() || size.isEmpty())
    return QStringLiteral("the image host answered with something that is not an image");
  reader.setScaledSize(size.scaled(QSize(256, 256), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  if (reader.read().isNull())
    return QStringLiteral("the image host answered with something that is not an image (%1)").arg(reader.errorString());
  return {};
}

// Downloads one photo into dir. The answer lands in a hidden file beside the
// target and replaces the target only once it is known to be an image, so a
// failed download leaves nothing behind and never touches an existing file.
// Answers the saved path, or nothing with the reason.
std::optional<QString> downloadPhoto(const QVSflickrPhotoPtr& photo, const QString& dir, QString* reason) {
  const QUrl url = photo->downloadURLForSize(QVSflickrPhotoSize::Original);
  const auto stem = qvsflickr::safeNamePart(photo->photoID());
  if (!stem) {
    *reason = QStringLiteral("its ID cannot be used as a file name");
    return std::nullopt;
  }
  if (!platform::net::isWebAddress(url.toString())) {
    *reason = QStringLiteral("the service gave no http or https address for it");
    return std::nullopt;
  }
  const QString ext = qvsflickr::imageExtension(QFileInfo(url.path()).suffix());
  const QString target = dir + QLatin1Char('/') + *stem + QLatin1Char('.') + ext;
  const QString staging = dir + QStringLiteral("/.") + *stem + QLatin1Char('.') + ext + QStringLiteral(".part");
  platform::net::Request request;
  request.url = url.toString(QUrl::FullyEncoded);
  request.downloadPath = staging;
  platform::Error netError;
  const auto response = platform::net::perform(request, &netError);
  if (!response) {
    const QVSflickrError error = QVSflickrError::fromTransport(netError);
    *reason = error.errorTitle() + QStringLiteral(": ") + error.errorDescription();
    QFile::remove(staging);
    return std::nullopt;
  }
  if (!response->isSuccess()) {
    *reason = QStringLiteral("the image host answered %1").arg(response->status);
    QFile::remove(staging);
    return std::nullopt;
  }
  *reason = notAnImage(*response, staging);
  if (!reason->isEmpty()) {
    QFile::remove(staging);
    return std::nullopt;
  }
  // rename(2) replaces an older copy of the same photo in one step.
  if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0) {
    *reason = QStringLiteral("cannot save %1").arg(target);
    QFile::remove(staging);
    return std::nullopt;
  }
  return target;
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
  QString accountID;
  while (!args.isEmpty() && args.first().startsWith(QLatin1String("-"))) {
    const QString option = args.first();
    if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (option == QLatin1String("--api-base")) settings.apiBase = take(option);
    else if (option == QLatin1String("--web-base")) settings.webBase = take(option);
    else if (option == QLatin1String("--upload-base")) settings.uploadBase = take(option);
    else if (option == QLatin1String("--account")) accountID = take(option);
    else if (option == QLatin1String("--key") || option == QLatin1String("--secret"))
      fail(QStringLiteral("%1 is not taken on the command line").arg(option),
           QStringLiteral("Every local user can read a command line. Set VIMMERLY_FLICKR_API_KEY and "
                          "VIMMERLY_FLICKR_SHARED_SECRET in the environment, or put them in the settings."));
    else usage();
  }
  if (args.isEmpty()) usage();
  const QString envKey = qEnvironmentVariable("VIMMERLY_FLICKR_API_KEY").trimmed();
  const QString envSecret = qEnvironmentVariable("VIMMERLY_FLICKR_SHARED_SECRET").trimmed();
  if (!envKey.isEmpty()) settings.apiKey = envKey;
  if (!envSecret.isEmpty()) settings.sharedSecret = envSecret;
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
    out(field(user->userID()) + QLatin1Char('\t') + field(user->username()));
    return 0;
  }
  if (command == QLatin1String("accounts")) {
    if (!args.isEmpty()) usage();
    const auto accounts = flickr.authorizedUsers();
    for (auto it = accounts.begin(); it != accounts.end(); ++it)
      out(field(it.key()) + QLatin1Char('\t') + field(it.value().user ? it.value().user->username() : QString()));
    return 0;
  }
  if (command == QLatin1String("sign-out")) {
    if (!args.isEmpty()) usage();
    QVSflickrError error;
    if (!flickr.signOut(&error)) fail(error);
    return 0;
  }

  restoreAccount(flickr, accountID);

  if (command == QLatin1String("photosets")) {
    if (!args.isEmpty()) usage();
    QVSflickrError error;
    const auto sets = flickr.photoSetsOfUser(nullptr, &error);
    if (!sets) fail(error);
    for (const auto& set : sets->objectsOf<QVSflickrPhotoSet>())
      out(QStringLiteral("%1\t%2\t%3").arg(field(set->photosetID()), field(set->title())).arg(set->photoCount()));
    return 0;
  }
  if (command == QLatin1String("photos")) {
    if (args.size() != 1) usage();
    const auto set = findSet(flickr, args[0]);
    for (const auto& photo : allPhotos(flickr, set))
      out(QStringLiteral("%1\t%2\t%3")
              .arg(field(photo->photoID()), field(photo->title()),
                   field(photo->downloadURLForSize(QVSflickrPhotoSize::Original).toString(QUrl::FullyEncoded))));
    return 0;
  }
  if (command == QLatin1String("download")) {
    if (args.size() != 2) usage();
    const auto set = findSet(flickr, args[0]);
    const QString dir = QDir(args[1]).absolutePath();
    if (!QDir().mkpath(dir)) fail(QStringLiteral("Cannot make the folder %1").arg(dir));
    const auto photos = allPhotos(flickr, set);
    QStringList failures;
    for (const auto& photo : photos) {
      QString reason;
      if (const auto path = downloadPhoto(photo, dir, &reason))
        out(*path);
      else
        failures << QStringLiteral("%1: %2").arg(field(photo->photoID()), reason);
    }
    if (!failures.isEmpty())
      fail(QStringLiteral("%1 of %2 photos were not downloaded").arg(failures.size()).arg(photos.size()),
           failures.join(QLatin1Char('\n')));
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
