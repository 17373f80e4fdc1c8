/*
 * Maps files, extensions and MIME names to dotted type identifiers, and answers whether one type
 * conforms to another. A static table lists the named types with their MIME type, their direct
 * parents and any extension the MIME database lacks. entryFor indexes that table by identifier and
 * tableTypeForCanonicalMime indexes it by MIME name; both are built once, on first use. Each
 * public lookup asks QMimeDatabase first and passes the result through typeForMime, which turns it
 * into a table identifier or keeps the MIME name as the type. conformsTo walks directParents,
 * which reads the table for dotted types and the database's inheritance for MIME-named ones.
 */
#include "platform/types/type_identifier.h"

#include "platform/files/outside_file.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <memory>

namespace platform::types {
namespace {

// One row per identifier. entryFor keeps pointers into these rows, so the table must never change
// after it is built.
struct TypeEntry {
  QString identifier;
  QString mime;          // the MIME type standing for it; empty when none
  QStringList parents;   // the identifiers it conforms to directly
  QStringList extensions;  // only for types the MIME database does not know
};

// The types this program names. Anything else the MIME database knows is
// answered by its MIME name.
const QList<TypeEntry>& table() {
  static const QList<TypeEntry> entries = {
      {kItem, {}, {}, {}},
      {kContent, {}, {kItem}, {}},
      {kData, QStringLiteral("application/octet-stream"), {kItem}, {}},
      {kDirectory, {}, {kItem}, {}},
      {kFolder, QStringLiteral("inode/directory"), {kDirectory}, {}},
      {kPackage, {}, {kDirectory}, {}},
      {kVimmerlyProject, {}, {kPackage}, {QStringLiteral("vimmerly")}},
      {kImage, {}, {kData, kContent}, {}},
      {kJPEG, QStringLiteral("image/jpeg"), {kImage}, {}},
      {kPNG, QStringLiteral("image/png"), {kImage}, {}},
      {kTIFF, QStringLiteral("image/tiff"), {kImage}, {}},
      {kGIF, QStringLiteral("image/gif"), {kImage}, {}},
      {kBMP, QStringLiteral("image/bmp"), {kImage}, {}},
      {kICO, QStringLiteral("image/vnd.microsoft.icon"), {kImage}, {}},
      {kICNS, QStringLiteral("image/x-icns"), {kImage}, {}},
      {kWebP, QStringLiteral("image/webp"), {kImage}, {}},
      {kJPEG2000, QStringLiteral("image/jp2"), {kImage}, {}},
      {kHEIF, QStringLiteral("image/heif"), {kImage}, {}},
      {kHEIC, QStringLiteral("image/heif"), {kHEIF}, {QStringLiteral("heic")}},
      {kCameraRawImage, QStringLiteral("image/x-dcraw"), {kImage}, {}},
      {kAudiovisualContent, {}, {kData, kContent}, {}},
      {kAudio, {}, {kAudiovisualContent}, {}},
      {kMP3, QStringLiteral("audio/mpeg"), {kAudio}, {}},
      {kMPEG4Audio, QStringLiteral("audio/mp4"), {kAudio}, {}},
      // AIFF is the uncompressed subset of AIFF-C.
      {kAIFCAudio, QStringLiteral("audio/x-aifc"), {kAudio}, {}},
      {kAIFFAudio, QStringLiteral("audio/x-aiff"), {kAIFCAudio}, {}},
      // The MIME database has no Core Audio file type: known by extension only.
      {kCoreAudioFormat, QStringLiteral("audio/x-caf"), {kAudio}, {QStringLiteral("caf")}},
      {kWaveformAudio, QStringLiteral("audio/x-wav"), {kAudio}, {}},
      {kMovie, {}, {kAudiovisualContent}, {}},
      {kMPEG4, QStringLiteral("video/mp4"), {kMovie}, {}},
      {kQuickTimeMovie, QStringLiteral("video/quicktime"), {kMovie}, {}},
      {kText, {}, {kData, kContent}, {}},
      {kPlainText, QStringLiteral("text/plain"), {kText}, {}},
  };
  return entries;
}

const TypeEntry* entryFor(const QString& identifier) {
  static const QHash<QString, const TypeEntry*> byIdentifier = [] {
    QHash<QString, const TypeEntry*> h;
    for (const TypeEntry& e : table()) h.insert(e.identifier, &e);
    return h;
  }();
  return byIdentifier.value(identifier, nullptr);
}

// MIME names (canonical, aliases resolved) that map to a table type. Types
// with the same MIME type (HEIF and HEIC) are told apart by extension.
QString tableTypeForCanonicalMime(const QString& mime) {
  static const QHash<QString, QString> byMime = [] {
    QHash<QString, QString> h;
    for (const TypeEntry& e : table())
      if (!e.mime.isEmpty() && e.identifier != kHEIC) h.insert(e.mime, e.identifier);
    for (const char* jp2 : {"image/jpx", "image/jpm", "image/x-jp2-codestream"})
      h.insert(QString::fromLatin1(jp2), kJPEG2000);
    return h;
  }();
  return byMime.value(mime);
}

bool isCameraRaw(const QMimeType& mime) {
  static const QString raw = QStringLiteral("image/x-dcraw");
  return mime.name() == raw || mime.inherits(raw);
}

// The cases go in order. An invalid type is plain data. A table hit wins, except that image/heif
// with a "heic" suffix in any case becomes HEIC. Next comes camera raw, and otherwise the MIME
// name itself is the type. Example: image/heif with suffix "HEIC" gives public.heic; with suffix
// "heif" it gives public.heif.
QString typeForMime(const QMimeType& mime, const QString& suffix) {
  if (!mime.isValid()) return kData;
  QString type = tableTypeForCanonicalMime(mime.name());
  if (type == kHEIF && suffix.compare(QLatin1String("heic"), Qt::CaseInsensitive) == 0) return kHEIC;
  if (!type.isEmpty()) return type;
  if (isCameraRaw(mime)) return kCameraRawImage;
  return mime.name();
}

// What a MIME-named type conforms to directly: its MIME parents and the
// class of its top-level media type.
QStringList mimeTypeParents(const QString& mimeName) {
  // Database parents go through typeForMime, so a parent the table names comes back as its
  // identifier. The media-type class is added even when parents were found, and even when the
  // database does not know the name at all. Example: an unknown application/x-foo gets only kData.
  QStringList parents;
  const QMimeDatabase db;
  const QMimeType mime = db.mimeTypeForName(mimeName);
  if (mime.isValid())
    for (const QString& p : mime.parentMimeTypes()) parents << typeForMime(db.mimeTypeForName(p), {});
  if (mimeName.startsWith(QLatin1String("image/")))
    parents << kImage;
  else if (mimeName.startsWith(QLatin1String("audio/")))
    parents << kAudio;
  else if (mimeName.startsWith(QLatin1String("video/")))
    parents << kMovie;
  else if (mimeName.startsWith(QLatin1String("text/")))
    parents << kText;
  else if (mimeName.startsWith(QLatin1String("inode/")))
    parents << kItem;
  else
    parents << kData;
  return parents;
}

QStringList directParents(const QString& type) {
  if (const TypeEntry* e = entryFor(type)) return e->parents;
  // A dotted identifier missing from the table has no parents and conforms only to itself.
  if (type.contains(QLatin1Char('/'))) return mimeTypeParents(type);
  return {};
}

}  // namespace

QString typeOfFile(const QString& path) {
  if (path.isEmpty()) return {};
  const QFileInfo info(path);
  if (!info.exists()) return {};
  const QString suffix = info.suffix();
  // Folders are typed by suffix alone, compared in any case, so an empty folder named x.VIMMERLY
  // is a project package too.
  if (info.isDir())
    return suffix.compare(QLatin1String("vimmerly"), Qt::CaseInsensitive) == 0 ? kVimmerlyProject
                                                                                : kFolder;
  if (suffix.compare(QLatin1String("caf"), Qt::CaseInsensitive) == 0) return kCoreAudioFormat;
  const QMimeDatabase db;
  // The content is read through the opener (a pipe is never waited on, a
  // device never opened); what it refuses is told by its name alone.
  const std::unique_ptr<QFile> content = openOutsideDevice(path);
  // When the opener gives no device, the database matches by file name only. The suffix is still
  // passed on so that HEIC can be told from HEIF.
  return typeForMime(content ? db.mimeTypeForFileNameAndData(info.fileName(), content.get())
                             : db.mimeTypeForFile(info, QMimeDatabase::MatchExtension),
                     suffix);
}

QString typeForFilenameExtension(const QString& extension) {
  if (extension.isEmpty()) return kData;
  // The table's own extensions come first, matched in any case. "CAF" gives kCoreAudioFormat and
  // "heic" gives kHEIC without consulting the database.
  for (const TypeEntry& e : table())
    if (e.extensions.contains(extension, Qt::CaseInsensitive)) return e.identifier;
  const QMimeDatabase db;
  // The database matches file names, so a name is built around the extension. When several types
  // match, the first one is taken.
  const QList<QMimeType> mimes = db.mimeTypesForFileName(QStringLiteral("x.") + extension);
  if (mimes.isEmpty()) return kData;
  return typeForMime(mimes.front(), extension);
}

QString typeForMimeType(const QString& mimeName) {
  const QMimeDatabase db;
  const QMimeType mime = db.mimeTypeForName(mimeName);
  // A name the database does not know may still be one the table lists; anything else is data.
  if (!mime.isValid()) {
    const QString type = tableTypeForCanonicalMime(mimeName);
    return type.isEmpty() ? kData : type;
  }
  return typeForMime(mime, {});
}

QString mimeTypeForType(const QString& type) {
  if (const TypeEntry* e = entryFor(type)) return e->mime;
  return type.contains(QLatin1Char('/')) ? type : QString();
}

QStringList filenameExtensionsForType(const QString& type) {
  const TypeEntry* e = entryFor(type);
  if (e && !e->extensions.isEmpty()) return e->extensions;
  const QString mimeName = mimeTypeForType(type);
  if (mimeName.isEmpty()) return {};
  const QMimeDatabase db;
  const QMimeType mime = db.mimeTypeForName(mimeName);
  QStringList out;
  // Table extensions have already replaced the database's, so kHEIC gives only "heic". The
  // preferred suffix goes first and is skipped among the rest. A MIME name the database does not
  // know yields an empty list.
  const QString preferred = mime.preferredSuffix();
  if (!preferred.isEmpty()) out << preferred;
  for (const QString& s : mime.suffixes())
    if (!out.contains(s)) out << s;
  return out;
}

bool conformsTo(const QString& type, const QString& parent) {
  if (type.isEmpty() || parent.isEmpty()) return false;
  // This is a depth-first walk, and the seen set stops both repeats and cycles. Example:
  // conformsTo(kJPEG, kContent) pops jpeg and pushes image, then pops image and pushes data and
  // content, then pops content and returns true.
  QStringList pending{type};
  QSet<QString> seen;
  while (!pending.isEmpty()) {
    const QString t = pending.takeLast();
    if (t == parent) return true;
    if (seen.contains(t)) continue;
    seen.insert(t);
    pending << directParents(t);
  }
  return false;
}

}  // namespace platform::types
