#pragma once
// The preview of a project package: a contact sheet of 750 by 600 showing the
// first 80 photos as 75 by 75 tiles, ten to a row, first row at the top.
// Each tile is the centred 150 by 150 square of the photo's thumbnail, drawn
// at half size. The generator works from the package on disk, never from the
// current project, so the thumbnailer uses it in its own process too.
//
// Safe from any thread; the thumbnails are made in parallel on a pool of
// three quarters of the processors and the calling thread waits for them.
#include <QImage>
#include <QSizeF>
#include <QString>

class QVSQuickLookImageGenerator {
 public:
  static constexpr int kMaxPhotos = 80;
  static constexpr int kCutSize = 150;
  static constexpr int kTileSize = 75;
  static constexpr int kTilesPerRow = 10;
  static constexpr int kSheetWidth = 750;
  static constexpr int kSheetHeight = 600;

  // A new sheet for the package, or a null image when its "Info.plist"
  // cannot be read or holds no photo list. The size is not used: the sheet
  // is always 750 by 600. Tiles without a photo stay transparent, and so does
  // the tile of a photo that gives no thumbnail (the others keep their place).
  static QImage imageForQuickLookOfVimmerlyProjectAtURL(const QString& package, QSizeF size = {});
  // "QuickLook/quicklook.jpeg" inside the package when that file exists.
  static QString quickLookImageURLForVimmerlyProjectAtURL(const QString& package);
  // The stored preview when there is one, else a new sheet (not stored);
  // null unless the package's "Info.plist" reads as a settings record.
  static QImage quickLookImageForVimmerlyProjectAtURL(const QString& package);

  QVSQuickLookImageGenerator() = delete;
};
