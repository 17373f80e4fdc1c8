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

#include "platform/core/error.h"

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
  // or the default save folder when none is chosen, it has gone, or it lies
  // in a project package (a choice stored before such folders were refused:
  // import copies and movies made there would end up in the project). A
  // stale bookmark is replaced by a fresh one.
  static QString customSaveDirectory();
  // The project package the folder is, or lies in: the innermost folder named
  // *.vimmerly on its path, as given or with its links resolved. Empty when
  // there is none.
  static QString projectPackageHolding(const QString& folder);
  // ".QVSVimmerlyTemporaryFiles" inside the save folder (created); when that
  // cannot be made, the same name inside the per-user private temporary
  // folder. Empty only when neither can be made.
  static QString temporarySaveDirectory();

  // --- The temporary folders' life (the application's process) ---
  // Once set, every temporary folder handed out is claimed for this process
  // (a lock the kernel drops when the process ends, however it ends) and
  // listed in registryFile, so a later start can find the folders of a run
  // that never cleaned up after itself. The rendering service never sets it.
  static void setTemporaryFolderRegistry(const QString& registryFile);
  // Claims for this process the entry of a temporary folder handed out that
  // holds path (an import's UUID-named folder), once the registry is set:
  // the clean-ups of every process sharing the folder (another instance of
  // the application in another session) leave it, until this process gives
  // the claim up by removing the entry itself or ends. The records call it
  // for the files they are given; other paths are left alone.
  static void claimTemporaryFile(const QString& path);
  // Every temporary folder temporarySaveDirectory() has handed out in this
  // process: a change of the save folder gives a new one, while the old one
  // still holds the copies of an unsaved import.
  static QStringList temporaryFoldersHandedOut();
  // What the clean-ups below take from a temporary folder is only what the
  // application makes there: the UUID-named folders of imports and creation
  // runs, the work folders of makeClaimedWorkFolder() and the claim file.
  // Anything else found there (the save folder may be shared with other
  // programs) stays, the folder with it, and the log names it.
  //
  // Removes every folder handed out, each only when it holds none of keep
  // (a project saved into it, the media of a project) and lies in none of
  // them. A folder another process claims stays, and so does every entry
  // inside it that a process claims (a folder of vimmerly-render, the
  // import copies of another instance); only the rest of its entries go.
  // Nothing is made again: the next temporarySaveDirectory() does.
  // What goes is first moved into a folder beside it (at once, renames
  // only), so an entry made anew right after is never touched; with
  // inBackground that folder is then deleted on a worker thread, so a large
  // import's copies never hold up the caller.
  static void removeTemporaryFolders(const QStringList& keep = {}, bool inBackground = false);
  // Removes, on a worker thread, the entries of every folder handed out that
  // hold none of inUse (the media of the project shown): what a finished
  // creation run or an import of photos since removed left there. An entry
  // that another process claims stays.
  static void pruneTemporaryFolders(const QStringList& inUse);
  // At launch: empties the temporary folders of the registry, and the one of
  // the current save folder, that no running process claims (left by a run
  // that was killed, or whose save folder changed), of what the application
  // made there, and removes each that is empty then. What goes is moved away
  // at once and deleted on a worker thread. Answers the folders it took away.
  static QStringList removeUnclaimedTemporaryFolders();

  // --- The finished movie's name ---
  // The movie's file name for a project file: "Trip.vimmerly" gives
  // "Trip.mov"; no project (never saved) gives the localized untitled name.
  static QString movieFileNameForProject(const QString& documentPath);
  // Whether the movie of that project can be written into saveFolder under
  // the free name it would get now (Trip.mov, Trip-2.mov, ...): false, with
  // a text that says so and why, when the name is longer than the save
  // folder's disk takes. Asked before a run, so none ends for its name.
  static bool checkMovieFileName(const QString& saveFolder, const QString& documentPath,
                                 platform::Error* error = nullptr);

  // --- Folders of other processes (vimmerly-render) ---
  // The prefix of vimmerly-render's work folders: the only work folders the
  // clean-ups above know for the application's own.
  static inline const QString kRenderWorkFolderPrefix = QStringLiteral("render-");
  // A new folder named prefix + a random part inside the temporary folder of
  // saveFolder (made when missing), claimed by this process together with
  // the temporary folder itself for as long as it is used, so no sweep,
  // prune or removal of another process (the application) touches it. Empty,
  // error set, when it cannot be made.
  static QString makeClaimedWorkFolder(const QString& saveFolder, const QString& prefix,
                                       platform::Error* error = nullptr);
  // Removes such a folder with everything in it and gives up its claims; the
  // temporary folder goes too when nothing else is left in it and nobody
  // claims it.
  static void removeClaimedWorkFolder(const QString& folder);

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
