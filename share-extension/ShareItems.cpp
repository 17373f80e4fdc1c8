#include "share-extension/ShareItems.h"

// GLib uses "signals" as a name; Qt's keyword macro must not replace it.
// This file declares no signals.
#undef signals
#include <gio/gio.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "platform/files/file_names.h"
#include "platform/strings/localized_strings.h"

namespace share {
namespace {

bool looksLikeUri(const QString& argument) {
  // A scheme of two or more letters, so "C:" style names and plain paths with
  // a colon further on stay paths.
  const int colon = argument.indexOf(QLatin1Char(':'));
  if (colon < 2) return false;
  for (int i = 0; i < colon; ++i) {
    const QChar c = argument[i];
    if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
      return false;
  }
  return argument[0].isLetter();
}

}  // namespace

Item resolveItem(const QString& argument, const QString& workingDirectory) {
  Item item{argument, {}, {}};
  QString path;
  if (looksLikeUri(argument)) {
    // The desktop's own mapping: a local file, or a mounted remote location
    // with a local path; nothing else has one.
    GFile* file = g_file_new_for_uri(argument.toUtf8().constData());
    if (char* local = g_file_get_path(file)) {
      path = QString::fromUtf8(local);
      g_free(local);
    }
    g_object_unref(file);
    if (path.isEmpty()) {
      item.reason = platform::localizedFormat(QStringLiteral("ShareItemNotLocal"),
                                              {QUrl(argument).scheme()});
      return item;
    }
  } else {
    path = QDir(workingDirectory).absoluteFilePath(argument);
  }
  const QFileInfo info(path);
  if (platform::namesUndecodableEntry(path)) {
    // There, but Vimmerly cannot open a file by a name that is not text.
    item.reason = platform::localizedString(QStringLiteral("ImportFileNameNotText"));
    return item;
  }
  if (!info.exists()) {
    item.reason = platform::localizedString(QStringLiteral("ShareItemMissing"));
    return item;
  }
  item.path = info.absoluteFilePath();
  return item;
}

}  // namespace share
