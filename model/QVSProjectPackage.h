#pragma once
// The layout of a project package, shared by the project document (which
// reads and writes packages) and the contact-sheet generator (which reads them
// in the thumbnailer's process too):
//
//   Trip.vimmerly/
//     Info.plist                      the settings record, a keyed archive
//     Resources/photos/<UUID>/a.jpg   one folder per photo
//     Resources/soundtracks/<UUID>/m.m4a
//     QuickLook/quicklook.jpeg        the contact-sheet preview
//
// Packages come from anywhere, so whether a path lies inside one is decided
// on canonical paths (symbolic links resolved) and whole path components,
// never on text containment.
#include <QString>
#include <optional>

#include "platform/archive/archive_value.h"
#include "platform/core/error.h"

namespace QVSProjectPackage {

inline const QString kInfoPlist = QStringLiteral("Info.plist");
inline const QString kResources = QStringLiteral("Resources");
inline const QString kPhotos = QStringLiteral("photos");
inline const QString kSoundtracks = QStringLiteral("soundtracks");
inline const QString kQuickLookFolder = QStringLiteral("QuickLook");
inline const QString kQuickLookImage = QStringLiteral("quicklook.jpeg");
inline const QString kSaveVersion = QStringLiteral("1.0");

QString infoPlistPath(const QString& package);
QString photosFolder(const QString& package);       // <package>/Resources/photos
QString soundtracksFolder(const QString& package);  // <package>/Resources/soundtracks
QString quickLookImagePath(const QString& package);

// True when a medium is one of the package's own: its resolved path lies
// below the package's resolved path with the literal "Resources/<kind>"
// appended (kind kPhotos or kSoundtracks), so neither ".." nor a link inside
// the package can lead out of it.
bool isOwnMedium(const QString& mediumPath, const QString& package, const QString& kind);

// The settings record of "Info.plist": the root dictionary, decoded allowing
// only what that record holds (dictionary, array, string, number, data).
// Nothing, with the error set, for a missing, damaged or foreign file.
[[nodiscard]] std::optional<platform::ArchiveDictionary> readSettingsRecord(const QString& package,
                                                              platform::Error* error = nullptr);

// What tells one version of a package's "Info.plist" on disk from another:
// a save that replaced it (a new file, renamed over it) or wrote into it
// changes it. Nothing (exists false) when there is no such file.
struct RecordStamp {
  bool exists = false;
  quint64 device = 0, inode = 0;
  qint64 size = 0, modifiedNs = 0;
  bool operator==(const RecordStamp&) const = default;
};
RecordStamp recordStamp(const QString& package);

// Writes the file through a temporary file in the same folder, synced and
// then renamed over the old one, so the old file stays whole until the new
// one is complete. Short writes and a full disk are failures, not truncated
// files.
[[nodiscard]] bool writeFileAtomically(const QString& path, const QByteArray& data,
                                       platform::Error* error = nullptr);

// --- Packages a save is making ---
// A save that makes a new package marks it with a hidden file and claims it
// (platform/files/folder_claim.h) until its settings record is written. A
// package that holds the mark, no "Info.plist" and no running process's
// claim was begun by a save that never finished (killed, or its process
// ended): it is this program's own half-written folder, never a user's, and
// may be removed. The marked packages are listed in a registry file (once
// one is set) so that the next start can find those a kill left.
inline const QString kUnfinishedMark = QStringLiteral(".unfinished-vimmerly-package");

// Marks and claims the new package (the folder must exist) and lists it.
[[nodiscard]] bool markUnfinished(const QString& package, platform::Error* error = nullptr);
// Lists in the mark what the save of a marked package is about to write (a
// folder it makes, a file it copies in; a path inside the package), before
// it is written: a removal takes away only what is listed, so a file the
// user put into the half-written folder stays. False (logged) when it
// cannot be listed.
bool noteUnfinishedItem(const QString& package, const QString& path);
// The record is written: the mark and the claim go, the registry forgets it.
void markFinished(const QString& package);
// True for a package begun by a save that never finished (see above).
bool isAbandonedPackage(const QString& package);
// Takes away what the save of a package this process marked and gave up,
// or of an abandoned one, wrote there: the items it listed, its mark and its
// claim, its half-written record, and the folder when nothing else is left in
// it. Anything else stays where it is, the folder with it, and the log says
// so. False, touching nothing, for any other folder. The registry forgets it.
bool removeUnfinishedPackage(const QString& package);

// The application's registry of marked packages (a text file, a path a line).
void setUnfinishedPackageRegistry(const QString& registryFile);
// At launch: cleans up every listed package that is abandoned (as above);
// answers them.
QStringList removeAbandonedPackages();

}  // namespace QVSProjectPackage
