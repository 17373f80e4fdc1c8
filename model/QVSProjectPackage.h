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
#include <functional>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/archive/archive_value.h"
#include "platform/core/error.h"
#include "platform/files/folder_claim.h"
#include "platform/files/open_folder.h"

namespace QVSProjectPackage {

inline const QString kInfoPlist = QStringLiteral("Info.plist");
inline const QString kResources = QStringLiteral("Resources");
inline const QString kPhotos = QStringLiteral("photos");
inline const QString kSoundtracks = QStringLiteral("soundtracks");
inline const QString kQuickLookFolder = QStringLiteral("QuickLook");
inline const QString kQuickLookImage = QStringLiteral("quicklook.jpeg");
inline const QString kSaveVersion = QStringLiteral("1.0");

// The most records of each kind a settings record may hold: 10,000 photos
// make a movie of well over half an hour at the usual time a photo is shown
// (and take a few seconds to read); a record that lists more is damaged or
// made to harm, and is refused before its records are read.
inline constexpr qsizetype kMaxPhotoRecords = 10'000;
inline constexpr qsizetype kMaxSoundtrackRecords = 1'000;

QString infoPlistPath(const QString& package);
QString photosFolder(const QString& package);       // <package>/Resources/photos
QString soundtracksFolder(const QString& package);  // <package>/Resources/soundtracks
QString quickLookImagePath(const QString& package);

// True when a medium is one of the package's own: its resolved path lies
// below the package's resolved path with the literal "Resources/<kind>"
// appended (kind kPhotos or kSoundtracks), so neither ".." nor a link inside
// the package can lead a folder of it out of it. The one link that counts
// is the medium's file itself, in its folder of the media folder, as a link
// to a file elsewhere (duplicate finders replace copies by links to the
// originals), or one that leads nowhere now (a drive not mounted): the
// medium is read through it, and never written or removed through it (a
// save keeps the link, a clean-up removes it as the link).
bool isOwnMedium(const QString& mediumPath, const QString& package, const QString& kind);

// The bytes of the package's "Info.plist", read only when it is a regular
// file (a link to one is followed) of at most the size a settings record
// can have. A pipe, a device, a folder or a file beyond that bound is
// refused before anything is read from it, so that a package from anywhere
// can neither block the reader nor keep it reading for good. Nothing, with
// the error set, otherwise.
[[nodiscard]] std::optional<QByteArray> readRecordBytes(const QString& package, platform::Error* error = nullptr);

// The settings record of "Info.plist": the root dictionary, decoded allowing
// only what that record holds (dictionary, array, string, number, data).
// Nothing, with the error set, for a missing, damaged or foreign file, for
// one readRecordBytes() refuses, and for one that lists more records than
// the bounds above. bytes (when given) receives what was
// read and decoded.
[[nodiscard]] std::optional<platform::ArchiveDictionary> readSettingsRecord(const QString& package,
                                                              platform::Error* error = nullptr,
                                                              QByteArray* bytes = nullptr);

// The media the package's settings record names, photos and soundtracks
// alike: each its path below the package as the record names it
// ("Resources/photos/<UUID>/a.jpg"), links below the package not followed,
// so an entry of a media folder that is a link counts by its own name.
// Records this version cannot read name none. A save takes away only media
// that a record its project read or wrote named: whatever else is in the
// media folders (another program's, a sync client's delivery ahead of the
// record that names it, a file put there by hand) is not the project's to
// remove. Compare them with mediumKey().
struct NamedMedia {
  bool recordFound = false;  // an "Info.plist" is there
  bool recordRead = false;   // and it was read
  QStringList paths;         // below the package
};
NamedMedia mediaNamedByRecord(const QString& package);
// The media paths a settings record names, as the project reads them
// (re-rooted at the package), photos first; records this version cannot
// read name none.
QStringList mediaPathsOfRecord(const platform::ArchiveDictionary& record, const QString& package);
// The settings record in data, decoded and bounded as readSettingsRecord()
// does (path names the file in its errors).
[[nodiscard]] std::optional<platform::ArchiveDictionary> decodeSettingsRecord(const QByteArray& data,
                                                                              const QString& path,
                                                                              platform::Error* error = nullptr);

// A path below the package in the form in which two spellings of the same
// name compare equal (platform::comparableFileName()): what a record names
// and what is on disk or in use are always compared in this form.
QString mediumKey(const QString& relativePath);

// The path of path below the package as written, links below the package
// not followed ("Resources/photos/<UUID>/a.jpg"); empty when it does not lie
// below it. The package may be reached by another spelling (a link to it).
QString pathBelowPackage(const QString& path, const QString& package);

// The name a save gives a medium's own folder (an upper-case UUID), and
// whether a name is one such.
QString newMediumFolderName();
bool isMediumFolderName(const QString& name);

// Whether a write of path would land inside the package: the folder it is
// written into resolves (links followed) to a folder inside the package, or
// to the package itself. A write into a package from anywhere goes nowhere
// else (a folder of it that is a link to the user's folders).
bool writesInsidePackage(const QString& path, const QString& package);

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
// The same for the file name of a folder held open: it lands in that very
// folder wherever it is now. shownPath names it in the error (default: the
// folder's path now and name). check, when given, hears the file as it
// reads back from disk once it is synced, before it replaces the old one:
// answering false (its error set) leaves the old file as it was.
// The file's mode follows the umask, as every file a save writes.
[[nodiscard]] bool writeFileAtomicallyIn(const platform::OpenFolder& folder, const QString& name,
                                         const QByteArray& data, platform::Error* error = nullptr,
                                         const QString& shownPath = {},
                                         const std::function<bool(const QByteArray&, platform::Error*)>& check = {});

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

// --- Saves into a package that is there already ---
// Such a save marks itself with a hidden file of its own in the package
// (kCutOffSaveMarkPrefix and an id), lists there what it is about to write
// (the same lines as above), claims the package for as long as it runs, and
// lists the package in the registry. The mark goes when the save ends,
// whether it wrote its record or took back what it wrote. A mark that
// stays in a package nobody claims is that of a save that was cut off (a
// kill, a crash): what it listed may go, the package never.
inline const QString kCutOffSaveMarkPrefix = QStringLiteral(".unfinished-vimmerly-save-");

class SaveIntoPackageMark {
 public:
  // Claims and marks the package (a folder that is there). When either
  // cannot be had, nothing is marked (isMarked() false; logged) and the save
  // goes on as before: only a kill of it then leaves its copies behind.
  explicit SaveIntoPackageMark(const QString& package);
  ~SaveIntoPackageMark();  // the mark and the claim go
  SaveIntoPackageMark(const SaveIntoPackageMark&) = delete;
  SaveIntoPackageMark& operator=(const SaveIntoPackageMark&) = delete;
  bool isMarked() const { return !mark_.isEmpty(); }
  // Lists path (inside the package) before it is written.
  void note(const QString& path);
  // The package was moved or renamed to package while the save ran: the
  // mark and the claim go from there.
  void packageMovedTo(const QString& package);

 private:
  QString package_, mark_;  // mark_: its name in the package
  std::unique_ptr<platform::OpenFolder> folder_;
  std::unique_ptr<platform::ScopedFolderClaim> claim_;
};

// Takes away what the cut-off saves into the package (marks that stay, see
// above) wrote there, when no running process claims the package: the items
// they listed except those the package's record names (a save killed after
// its record was written), a half-written record, the marks and the claim
// file. The rest of the package stays. The log says what was taken away and
// what of it stayed. False when there was nothing to clean up.
//
// A mark is a file like any other: one may come with a package that was
// synced, copied or sent, and list anything. Of what a mark lists only what
// a save writes there is ever taken away (the media folders when empty, a
// medium's folder in one of them when empty, a medium's copy in such a
// folder), and only where no link lies on the way to it; the record, the
// preview, any other file stays, and the log names it.
bool removeCutOffSaves(const QString& package);

// A mark names the machine whose save wrote it, and is honoured only on that
// machine: in a synced folder another machine's save delivers its mark and
// its copies ahead of its record while it is still running there. A mark
// that names another machine, or none, is left alone (and logged).
// This machine as marks name it (its machine id), and the line of a mark
// that names it.
QByteArray thisMachine();
QByteArray machineMarkLine();

// The application's registry of marked packages (a text file, a path a line).
void setUnfinishedPackageRegistry(const QString& registryFile);
// At launch: cleans up every listed package that is abandoned (as above),
// and what cut-off saves left in the listed packages that are there; answers
// the packages cleaned up.
QStringList removeAbandonedPackages();

}  // namespace QVSProjectPackage
