#pragma once
// One soundtrack of a project: a music file and the part of it that plays.
// Safe from any thread. Shared through std::shared_ptr like QVSPhoto.
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <memory>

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
  // NaN, not remembered, when the file cannot be read or has no sound). NaN
  // whenever the file is no longer there.
  double duration() const;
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
