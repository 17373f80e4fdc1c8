#pragma once
// The project the user edits: photos in movie order, soundtracks in play
// order, five video settings, and the package it was loaded from or saved to.
// There is one current project per process; the application shell replaces it
// on new and open, the editing parts change it in place, and after each
// change the shell asks documentChangedComparedToOriginal() for the window's
// edited mark.
//
// Threads: a project, its two lists and its snapshot belong to the main
// thread. Background work hands every change of a list to the main thread;
// single records may be changed from anywhere (their accessors lock).
// currentDocument()/setCurrentDocument() are safe from any thread.
//
// Saving writes a package (see QVSProjectPackage.h). A save that fails part
// way leaves the last good save readable: the new "Info.plist" replaces the
// old one in one atomic rename, and media the project no longer uses are
// removed only after that. Until then the records keep their files: a save
// that fails changes nothing the project relies on, and removes what it
// wrote (the copies it made; the whole package when it made the package).
//
// Records of the package that this version cannot read (written by a newer
// version, or damaged) are not shown, but the project keeps them as they
// are: a save into the same package writes them back in their places and,
// as it cannot know which media they name, removes no media then.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "model/QVSPhoto.h"
#include "model/QVSProjectPackage.h"
#include "model/QVSSoundtrack.h"
#include "platform/core/error.h"

namespace media {
class AudioAsset;
}

class QVSCurrentDocument {
 public:
  // Failures of loading and saving (platform::Error::code, domain "document").
  enum ErrorCode {
    NoPackage = 1,          // nothing at the path, or no "Info.plist" in it
    NotAProject,            // not a project package
    UnreadableRecord,       // "Info.plist" damaged or not a settings record
    OtherVersion,           // written by another version of the format
    FolderFailed,           // a folder of the package could not be made
    CopyFailed,             // a medium could not be copied in
    WriteFailed,            // "Info.plist" could not be written
    UnsafePackage,          // a media folder of the package leads outside it
    SaveCancelled,          // the save was stopped before its record was written
    ChangedOnDisk,          // another program saved into the package since it was read or saved here
    PackageGone,            // the package's record is gone since it was read or saved here (moved, renamed, deleted)
    MediaMissing,           // media the record would name in their places are no longer on disk
    PackageMoved,           // the package was moved, renamed or deleted while the save wrote into it
    ReadStopped,            // the reading of a package was stopped (the application quits)
  };

  // Media of the project that a save would name in their places in the
  // package (they are its own already) but that are no longer on disk:
  // another program (another session's Save Anyway, a sync client) deleted
  // or moved them while the project was open.
  struct MissingMedia {
    QList<QVSPhotoPtr> photos;
    QList<QVSSoundtrackPtr> soundtracks;
    bool isEmpty() const { return photos.isEmpty() && soundtracks.isEmpty(); }
    // As the user knows them: the photos' titles, the soundtracks' file
    // names as they were added; photos first, in the project's order.
    QStringList titles() const;
    // The titles quoted for a text, the first few of a long list and how
    // many more there are.
    QString titleList() const;
    // Those of them that are still not on disk in the package (a medium
    // may come back meanwhile: a sync client's delivery). Reads the disk;
    // any thread.
    MissingMedia stillMissingAt(const QString& packagePath) const;
  };

  // What the version alert shows; the application's shell shows it as a
  // modal warning with one button.
  struct VersionAlert {
    QString messageText;
    QString informativeText;
    QString buttonTitle;
  };
  using VersionAlertHandler = std::function<void(const VersionAlert&)>;
  // The application's standard error presentation for failed media copies.
  using ErrorPresenter = std::function<void(const platform::Error&)>;

  QVSCurrentDocument();  // empty, with the default settings
  QVSCurrentDocument(const QVSCurrentDocument&) = delete;
  QVSCurrentDocument& operator=(const QVSCurrentDocument&) = delete;

  // --- The current project of the process ---
  static std::shared_ptr<QVSCurrentDocument> currentDocument();
  static void setCurrentDocument(std::shared_ptr<QVSCurrentDocument> document);
  // A new default project becomes current.
  static void createEmptyDocument();
  // Reads the package and makes it the current project. On any failure the
  // answer is false with the error set, and the current project stays.
  [[nodiscard]] static bool loadDocumentAtURL(const QString& packagePath,
                                              platform::Error* error = nullptr);

  // Asked now and then by a reader running off the main thread: true stops
  // it (null, error ReadStopped).
  using StopAsked = std::function<bool()>;
  // The checks of loadDocumentAtURL() and the reader, without making the
  // project current: for a read off the main thread (a large record takes a
  // while), whose result the main thread makes current.
  [[nodiscard]] static std::shared_ptr<QVSCurrentDocument> readDocumentAtURL(const QString& packagePath,
                                                                             platform::Error* error = nullptr,
                                                                             const StopAsked& stop = {});

  // The reader: a project from the package, its snapshot taken. Null with
  // the error set when the settings record cannot be read, lists more
  // records than a project holds, or is of another version (after the
  // version alert). Single records that cannot be read are kept aside
  // (unreadPhotoCount()); those whose medium lies outside the package are
  // logged and skipped.
  [[nodiscard]] static std::shared_ptr<QVSCurrentDocument> initWithContentsOfURL(
      const QString& packagePath, platform::Error* error = nullptr, const StopAsked& stop = {});

  // Hooks the application installs; until then alerts and errors are logged.
  static void setVersionAlertHandler(VersionAlertHandler handler);
  static void setErrorPresenter(ErrorPresenter presenter);

  // --- The package ---
  // Told before each medium is copied in (index from 1 of total, the
  // medium's path), then once with index total + 1 and no path before the
  // record is written; answering false stops the save there, before its
  // record is written, so the last good save stays as it was.
  using SaveProgress = std::function<bool(qint64 index, qint64 total, const QString& medium)>;
  // The writer. It neither sets fileURL nor takes the snapshot: the shell
  // does both after a successful save. It may run on any thread, given a
  // project no other thread changes meanwhile (see copyForSaving()).
  //
  // A save into a package whose record this project read or wrote and that
  // is gone since (moved, renamed or deleted) fails with PackageGone and
  // writes nothing: a package rebuilt there would hold only what this save
  // copies in. A save whose record would name media that are not on disk
  // fails with MediaMissing, writes nothing and lists them in missing (when
  // given): the user chooses between removing them (removeMedia()) and
  // keeping the save from happening.
  //
  // The save writes through the package's folder held open, one folder at a
  // time, each opened without following a link: a package moved, renamed
  // or deleted while the save copies into it stops the save before its next
  // step with PackageMoved, and what the save wrote is taken back wherever
  // the package is now. Every copy keeps its medium's modification time;
  // a medium that is no regular file (a pipe, a device) is never copied
  // (CopyFailed, named as no ordinary file).
  [[nodiscard]] bool saveAtURL(const QString& packagePath, platform::Error* error = nullptr,
                               const SaveProgress& progress = {}, MissingMedia* missing = nullptr);
  // Whether the "Info.plist" of the package this project was read from or
  // last saved to is no longer the one read or written here: another
  // program (another session, a sync client) has saved into it since. A
  // save into that package then fails with ChangedOnDisk before it writes
  // or removes anything, so nothing the other version holds is lost unless
  // the user chooses to save over it (adoptRecordOnDisk()).
  // Another program's save is a record of other content: a record only
  // touched, or written again with the same bytes (a sync client's
  // rename-over), is no change.
  bool recordChangedOnDisk() const;
  // Whether the "Info.plist" of the package this project was read from or
  // last saved to is gone since (the package was moved, renamed or
  // deleted, or its record removed). A save into it then fails with
  // PackageGone; adoptRecordOnDisk() lets the user save there all the same
  // (a Save As to that place).
  bool recordGoneFromDisk() const;
  // The user chose to save this project over the version on disk: the next
  // save into the package writes over it (and removes the media it alone
  // names). A change made on disk after this call is noticed again.
  void adoptRecordOnDisk();
  // The media of the package that a save into it would name in place but
  // that are not on disk (see saveAtURL()). Reads the disk.
  MissingMedia missingMediaAt(const QString& packagePath) const;
  // Takes those records out of the project's lists.
  void removeMedia(const MissingMedia& media);
  // A project of its own with this one's settings, file and records (the
  // same photo and soundtrack objects, in lists of its own), for a save that
  // runs off the main thread while the main thread keeps this one.
  std::shared_ptr<QVSCurrentDocument> copyForSaving() const;
  // The settings record ("Info.plist"), with the records kept unread.
  QByteArray saveData() const;

  // Records of the package this project was read from that this version
  // could not read: kept as they are and written back by a save into it.
  qsizetype unreadPhotoCount() const { return unreadPhotos_.size(); }
  qsizetype unreadSoundtrackCount() const { return unreadSoundtracks_.size(); }
  // Records of the package this project was read from whose media lie
  // outside it (a "Resources" folder, or a media folder, that is a link to
  // a folder elsewhere; a path through a link inside the package): not
  // shown, and not kept. The folder of the package that is such a link, as
  // a path below the package ("Resources", "Resources/Photos"), is
  // linkedMediaFolder(); empty when none is.
  qsizetype skippedPhotoCount() const { return skippedPhotos_; }
  qsizetype skippedSoundtrackCount() const { return skippedSoundtracks_; }
  QString linkedMediaFolder() const { return linkedMediaFolder_; }
  QString linkedMediaFolderTarget() const { return linkedMediaFolderTarget_; }  // where it leads

  // --- Properties ---
  QString fileURL() const { return fileURL_; }  // empty until saved or loaded
  void setFileURL(const QString& path) { fileURL_ = path; }

  // The lists themselves: editors change them in place.
  QList<QVSPhotoPtr>& photos() { return photos_; }
  const QList<QVSPhotoPtr>& photos() const { return photos_; }
  void setPhotos(QList<QVSPhotoPtr> photos) { photos_ = std::move(photos); }
  QList<QVSSoundtrackPtr>& soundtracks() { return soundtracks_; }
  const QList<QVSSoundtrackPtr>& soundtracks() const { return soundtracks_; }
  void setSoundtracks(QList<QVSSoundtrackPtr> soundtracks) { soundtracks_ = std::move(soundtracks); }

  bool shouldLoopSoundtrack() const { return shouldLoopSoundtrack_; }
  void setShouldLoopSoundtrack(bool on) { shouldLoopSoundtrack_ = on; }
  double durationPerPhoto() const { return durationPerPhoto_; }  // seconds
  // The seconds per photo a project may hold; a record's value outside
  // them reads as the default.
  static constexpr double kMinimumDurationPerPhoto = 0.1;
  static constexpr double kMaximumDurationPerPhoto = 60.0;
  void setDurationPerPhoto(double seconds) { durationPerPhoto_ = seconds; }
  bool durationBasedOnSoundtrack() const { return durationBasedOnSoundtrack_; }
  void setDurationBasedOnSoundtrack(bool on) { durationBasedOnSoundtrack_ = on; }
  bool reduceBorders() const { return reduceBorders_; }
  void setReduceBorders(bool on) { reduceBorders_ = on; }
  qint64 quality() const { return quality_; }  // -1 automatic, else picture lines
  void setQuality(qint64 quality) { quality_ = quality; }

  // The snapshot of the saved or loaded state; null until taken.
  std::shared_ptr<const QVSCurrentDocument> originalDocument() const { return originalDocument_; }

  // --- Derived values ---
  // durationPerPhoto, or with durationBasedOnSoundtrack and soundtracks the
  // soundtracks' length shared by the photos (at least 0.1 s). A project
  // without photos answers durationPerPhoto.
  double effectiveDurationPerPhoto() const;
  // The sum of the soundtracks' durations (selection, or whole file).
  double durationOfSoundtracks() const;

  // --- Look-ups ---
  // The first soundtrack whose file is the asset's file.
  QVSSoundtrackPtr soundtrackForAsset(const std::shared_ptr<media::AudioAsset>& asset) const;
  // The first soundtrack first added from this path (its original path).
  QVSSoundtrackPtr soundtrackForURL(const QString& path) const;

  // --- Change detection ---
  bool documentChangedComparedToOriginal() const;
  void updateOriginalDocument();
  // The snapshot becomes that of saved, the state a save wrote (a project
  // that changed while it was being saved stays changed), and the record on
  // disk the one that save wrote.
  void updateOriginalDocumentFrom(const QVSCurrentDocument& saved);

 private:
  QString fileURL_;
  QList<QVSPhotoPtr> photos_;
  QList<QVSSoundtrackPtr> soundtracks_;
  bool shouldLoopSoundtrack_ = false;
  double durationPerPhoto_ = 0.1;
  bool durationBasedOnSoundtrack_ = false;
  bool reduceBorders_ = true;
  qint64 quality_ = -1;
  std::shared_ptr<QVSCurrentDocument> originalDocument_;

  // A record as the package holds it, and the readable record it followed
  // there (null: it came first), so a save puts it back where it was.
  struct UnreadRecord {
    platform::ArchiveValue value;
    std::shared_ptr<const void> follows;
  };
  QList<UnreadRecord> unreadPhotos_, unreadSoundtracks_;
  QString unreadPackage_;  // the package they came from (resolved path)
  qsizetype skippedPhotos_ = 0, skippedSoundtracks_ = 0;
  QString linkedMediaFolder_, linkedMediaFolderTarget_;

  // The package's record as this project last read or wrote it.
  QString recordPackage_;  // resolved path; empty: none yet
  QVSProjectPackage::RecordStamp recordStamp_;
  // The SHA-256 of its bytes; empty when not known for sure (the record
  // changed while it was read): then any other file there counts as a change.
  QByteArray recordDigest_;
  // Whether package is that one and its record on disk is not the one read
  // or written here (other content), or gone since.
  bool recordChangedAt(const QString& package) const;
  bool recordGoneAt(const QString& package) const;

  // The settings record; new file paths of media about to be copied in
  // (by record); the unread records only when withUnread.
  QByteArray settingsRecord(const QHash<const void*, QString>& newPaths, bool withUnread) const;
};

using QVSCurrentDocumentPtr = std::shared_ptr<QVSCurrentDocument>;
