#pragma once
// Class-level utilities shared by the application, the rendering service and
// the thumbnailer: the folders movies and intermediate files are written to,
// the whole-units duration text, the pixel size of an image file, the
// applications that can open a file, and capability checks.
//
// Folders are absolute paths without a trailing slash. Everything may be
// called from any thread, except the duration text (main thread).
#include <QSizeF>
#include <QString>
#include <QStringList>

class QVSTalloryCommons {
 public:
  QVSTalloryCommons() = delete;

  // The user default holding bookmark data of the chosen save folder.
  static inline const QString kDestinationURLKey = QStringLiteral("destinationURL");
  // The temporary folder's name inside the save folder.
  static inline const QString kTemporaryFolderName = QStringLiteral(".QVSVimmerlyTemporaryFiles");

  // "Vimmerly" in the user's videos folder (XDG), created on every call.
  static QString defaultSaveDirectory();
  // The folder chosen in the preferences (bookmark under "destinationURL"),
  // or the default save folder when none is chosen or it has gone. A stale
  // bookmark is replaced by a fresh one.
  static QString customSaveDirectory();
  // ".QVSVimmerlyTemporaryFiles" inside the save folder (created); when that
  // cannot be made, the same name inside the per-user private temporary
  // folder. Empty only when neither can be made.
  static QString temporarySaveDirectory();

  // Whole minutes and seconds in words, "3 minutes, 25 seconds"; the seconds
  // are first rounded to a whole number (an exact half to the even one).
  static QString soundtrackDurationStringForTimeInterval(double seconds);

  // Pixel size with orientation applied; 0x0 when the file is no image
  // (silently) or cannot be measured (logged).
  static QSizeF sizeOfImageAtURL(const QString& path);

  // Desktop entries (paths of .desktop files) of the applications that can
  // open the file, our own left out, sorted by file name ignoring case;
  // empty when there are none.
  static QStringList URLsOfApplicationsForOpeningFileURL(const QString& path);

  // The desktop-platform features these gated exist here as our own
  // substitutes (vibrant dark windows, the touch-bar strip, haptics-free
  // feedback, appearances and stack views), so every check answers true.
  static bool isAtLeastYosemite();
  static bool supportsTouchBar();
  static bool isAtLeastElCapitan();
  static bool isAtLeastMavericks();

  // Whether customSaveDirectory() has marked its folder as being accessed
  // (done once per process, on the first call that resolved a folder).
  static bool hasStartedAccessingSaveFolder();
};
