#pragma once
// The two dictionaries through which photos travel into the project from
// outside it: a request to download one remote photo (QVSImportRequestItem)
// and one import that failed (QVSFailedImportItem). Plain values, safe to
// copy between threads.
//
// Failed item: "url" (QString: a local path, or the download address),
// "imageURL" (QString: the preview's address; remote imports always set it,
// possibly empty; local imports leave it out) and, when known, "reason"
// (QString: why, for the failure list's tool tip).
#include <QList>
#include <QString>
#include <optional>

#include "app/delegates/QVSImportContainerWindowDelegate.h"
#include "app/delegates/QVSImportFailedWindowDelegate.h"

using QVSFailedImportList = QList<QVSFailedImportItem>;

namespace QVSImportItems {

inline const QString kURL = QStringLiteral("url");
inline const QString kImageURL = QStringLiteral("imageURL");
inline const QString kReason = QStringLiteral("reason");
inline const QString kDownloadURL = QStringLiteral("downloadURL");
inline const QString kThumbURL = QStringLiteral("thumbURL");

inline QVSFailedImportItem failedItem(const QString& url, const std::optional<QString>& imageURL = std::nullopt,
                                      const QString& reason = {}) {
  QVSFailedImportItem item;
  item.insert(kURL, url);
  if (imageURL) item.insert(kImageURL, *imageURL);
  if (!reason.isEmpty()) item.insert(kReason, reason);
  return item;
}

inline QVSImportRequestItem requestItem(const QString& downloadURL, const QString& thumbURL = {}) {
  QVSImportRequestItem item;
  item.insert(kDownloadURL, downloadURL);
  if (!thumbURL.isEmpty()) item.insert(kThumbURL, thumbURL);
  return item;
}

inline QString failedURL(const QVSFailedImportItem& item) { return item.value(kURL).toString(); }
inline QString downloadURL(const QVSImportRequestItem& item) { return item.value(kDownloadURL).toString(); }
inline QString thumbURL(const QVSImportRequestItem& item) { return item.value(kThumbURL).toString(); }

// A web address ("scheme://...") rather than a local path.
inline bool isWebAddress(const QString& url) {
  return url.contains(QLatin1String("://")) && !url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

// A text that ends a sentence (a reason, a title), without its full stops:
// the format that joins it to the next sentence puts one ("again.." not).
// An ellipsis stays.
inline QString withoutFullStop(const QString& text) {
  QString trimmed = text.trimmed();
  while (trimmed.endsWith(QLatin1Char('.')) && !trimmed.endsWith(QStringLiteral("..."))) trimmed.chop(1);
  return trimmed;
}

}  // namespace QVSImportItems
