/*
 * Turns text sent by a remote service into parts of cache file names. safeNamePart refuses empty
 * text, dot names and texts holding NUL or '/', and percent-escapes every UTF-8 byte outside A-Z,
 * a-z, 0-9, '-' and '_'. imageExtension maps a suffix onto a short list of image types and falls
 * back to jpg.
 */
#include "flickr/QVSflickrFileNames.h"

#include <QStringList>

namespace qvsflickr {

std::optional<QString> safeNamePart(const QString& text) {
  if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..") ||
      text.contains(QChar(u'\0')) || text.contains(QLatin1Char('/')))
    return std::nullopt;
  QString out;
  out.reserve(text.size());
  for (const unsigned char c : text.toUtf8()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (plain)
      out += QLatin1Char(static_cast<char>(c));
    else
      out += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

QString imageExtension(const QString& candidate) {
  static const QStringList kKnown = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif"),
                                     QStringLiteral("webp"), QStringLiteral("heic")};
  QString lower = candidate.toLower();
  if (lower == QLatin1String("jpeg")) lower = QStringLiteral("jpg");
  return kKnown.contains(lower) ? lower : QStringLiteral("jpg");
}

}  // namespace qvsflickr
