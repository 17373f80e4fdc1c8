#pragma once
// One soundtrack of a project: a music file and the part of it that plays.
// Safe from any thread. Shared through std::shared_ptr like QVSPhoto.
#include <QByteArray>
#include <QMutex>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "model/QVSSoundtrackSelection.h"
#include "platform/archive/archive_value.h"
#include "platform/media/audio_asset.h"

class QVSSoundtrack {
 public:
  static inline const QString kClassName = QStringLiteral("QVSSoundtrack");

  static std::shared_ptr<QVSSoundtrack> soundtrackWithURL(const QString& path,
                                                          const QVSSoundtrackSelection& selection);

  QString soundtrackURL() const;  // where the file is now (absolute path)
  void setSoundtrackURL(const QString& path);
  QString originalPath() const;  // where it was when first added; keys the duration cache
  void setOriginalPath(const QString& path);
  QVSSoundtrackSelection selection() const;
  void setSelection(const QVSSoundtrackSelection& selection);

  // The selection's length, or the whole file's for None and WholeTrack
  // (measured once per original path per process: the length that decodes;
  // NaN when the file cannot be read or has no sound). NaN whenever the file
  // is no longer there or is no regular file (a pipe, a device): such a song
  // is unreadable, like a missing one. Measuring opens the file, which the
  // UI thread never does: there, ask inside a MeasuredLengthsOnly.
  double duration() const;
  // What duration() answers without opening the file: the selection's
  // length, NaN for a song that is not there, is no regular file or could not
  // be read as it is now; nullopt while the whole file's length is not
  // measured yet.
  std::optional<double> knownDuration() const;

  // While one lives on a thread, duration() on that thread opens no file: it
  // answers knownDuration(), NaN for a length not measured yet, and
  // missed() tells that one was. For the UI thread, which measures with
  // measureDurations() and asks again.
  class MeasuredLengthsOnly {
   public:
    MeasuredLengthsOnly();
    ~MeasuredLengthsOnly();
    MeasuredLengthsOnly(const MeasuredLengthsOnly&) = delete;
    MeasuredLengthsOnly& operator=(const MeasuredLengthsOnly&) = delete;
    bool missed() const { return missed_; }

   private:
    friend class QVSSoundtrack;
    MeasuredLengthsOnly* outer_;
    bool missed_ = false;
  };

  // Measures, on a worker thread, the lengths of those soundtracks that are
  // not known yet. True when there were such: done is then called once on
  // context's thread when all are measured (a failure counts as measured:
  // the song is unreadable), not at all when context is gone. False, and
  // done is not called, when every length is known.
  static bool measureDurations(const QList<std::shared_ptr<QVSSoundtrack>>& soundtracks, QObject* context,
                               std::function<void()> done);
  // The audio of soundtrackURL (opened for precise duration), the same object
  // for the same file while it is cached; null when it cannot be opened or is
  // no longer there.
  std::shared_ptr<media::AudioAsset> asset() const;

  platform::ArchiveObject encodeWithCoder() const;
  // Null unless all three keys are present with values of their types
  // (a bookmark that no longer resolves still counts as present).
  static std::shared_ptr<QVSSoundtrack> initWithCoder(const platform::ArchiveObject& coder);

  // Empty (and logged) without file or original path, which no project holds.
  QByteArray saveData() const;
  // The save record once the file is path (see QVSPhoto::saveDataForFile).
  QByteArray saveDataForFile(const QString& path) const;
  static bool saveRecordIsUnderstood(const QByteArray& data);
  // Null like QVSPhoto::photoWithSaveData.
  static std::shared_ptr<QVSSoundtrack> soundtrackWithSaveData(const QByteArray& data,
                                                               const QString& saveLocation);

 private:
  QVSSoundtrack() = default;
  mutable QMutex mutex_;
  QString soundtrackURL_;
  QString originalPath_;
  QVSSoundtrackSelection selection_;
};

using QVSSoundtrackPtr = std::shared_ptr<QVSSoundtrack>;
