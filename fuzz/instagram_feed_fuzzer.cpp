// Fuzz target for the Instagram client's reading of the service's answers:
// the input is the body of a feed answer. It goes the way a downloaded page
// goes: read as an answer (the bounded parse, the page without its
// pagination, the next page's address), written to the cache as the client
// writes it, and read back into tag groups; each photo's own readings (its
// title, its description, its cache names) are taken too. The same input is
// also read as an error answer and as a sign-in answer's address.
//
// Checks beyond "no crash": a page that was read is read back from the cache
// as the same groups on a second reading; every photo offered names a web
// address of its image and sits in the all-photos group; cache names never
// leave the cache folder.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <cstddef>
#include <cstdint>

#include "import/QVSInstagram.h"
#include "platform/strings/localized_strings.h"

namespace {

QString cacheParent() {
  return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

struct Harness {
  QTemporaryDir cache{cacheParent() + QStringLiteral("/instagram_feed_fuzzer-XXXXXX")};
  QString all;
  Harness() {
    QVSInstagram::setCacheDirectoryForTesting(cache.path());
    all = platform::localizedString(QStringLiteral("AllInstagramPhotos"));
  }
};

Harness& harness() {
  static Harness* h = [] {
    static int argc = 1;
    static char name[] = "instagram_feed_fuzzer";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return new Harness;
  }();
  return *h;
}

bool writePage(int number, const QVSInstagram::FeedPage& page) {
  QSaveFile file(QVSInstagram::feedPagePath(number));
  const std::string text = page.page.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
         file.commit();
}

QStringList idsOf(const QList<QVSInstagramItemRef>& items) {
  QStringList ids;
  for (const auto& item : items) ids << item->photoID;
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Harness& h = harness();
  const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));

  // An error answer: refused whatever it holds.
  if (QVSInstagram::readFeedAnswer(400, body).failure == QVSInstagram::Failure::None) __builtin_trap();

  // A sign-in answer's address: only the fragment's access_token counts.
  const QUrl address(QString::fromUtf8(body));
  (void)QUrlQuery(address.fragment(QUrl::FullyEncoded)).queryItemValue(QStringLiteral("access_token"));

  const QVSInstagram::FeedPage page = QVSInstagram::readFeedAnswer(200, body);
  if (page.failure != QVSInstagram::Failure::None) return 0;
  if (page.page.contains("pagination")) __builtin_trap();  // the token would reach the disk

  QDir(h.cache.path()).removeRecursively();
  QDir().mkpath(h.cache.path());
  if (!writePage(1, page)) return 0;
  QVSInstagramTagGroups groups;
  QString reason;
  if (!QVSInstagram::tagGroupsFromCache(&groups, &reason)) __builtin_trap();  // what was written reads back

  const QList<QVSInstagramItemRef> everything = groups.value(h.all);
  const QString images = QVSInstagram::imagesDirectory();
  for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
    for (const QVSInstagramItemRef& item : it.value()) {
      if (!item->isImportable() || !everything.contains(item)) __builtin_trap();
      for (const QString& path : {item->lowResPath(), item->standardPath()})
        if (!path.isEmpty() && QFileInfo(path).absolutePath() != QFileInfo(images).absoluteFilePath())
          __builtin_trap();
      (void)item->imageTitle();
      (void)item->description();
      (void)item->imageRepresentation();
    }
  }

  // A second reading gives the same groups.
  QVSInstagramTagGroups again;
  if (!QVSInstagram::tagGroupsFromCache(&again, &reason) || again.keys() != groups.keys()) __builtin_trap();
  for (auto it = groups.cbegin(); it != groups.cend(); ++it)
    if (idsOf(again.value(it.key())) != idsOf(it.value())) __builtin_trap();
  return 0;
}
