#pragma once
// What the program does with an audio asset beyond playing it: the waveform
// image of the soundtrack editor, trimming a range into a new M4A file, the
// AAC conversion the rendering service runs on every soundtrack before it
// assembles the sound, the list of accepted audio types, and the cover,
// title, album and artist shown for a soundtrack.
//
// Threads: every function may be called from any thread unless it says
// otherwise. Results that go "to the main thread" are posted with
// QMetaObject::invokeMethod to the given context object (the application
// object when none is given), queued; when the context is destroyed first,
// the result is dropped.
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "platform/core/error.h"
#include "platform/media/audio_asset.h"
#include "platform/media/time_range.h"

class QVSAudioWaveImage {
 public:
  // (image or null image, error or unset error)
  using WaveFormCompletion = std::function<void(const QImage& image, const platform::Error& error)>;
  // (trimmed asset or null, error or unset error)
  using TrimCompletion = std::function<void(const media::AudioAssetPtr& asset, const platform::Error& error)>;
  // (path of the M4A file or empty, error or unset error)
  using ConversionCompletion = std::function<void(const QString& fileURL, const platform::Error& error)>;

  // --- Waveform image -------------------------------------------------------

  // The whole track; see the next function.
  static void loadWaveFormImageAsynchronouslyOfSize(const media::AudioAssetPtr& asset, const QSizeF& imageSize,
                                                    QObject* context, WaveFormCompletion completionHandler);
  // Draws the loudness of a range of the first audio track (the zero and the
  // invalid range: all of it) into an image of imageSize, black on
  // transparent, one column per pixel. Returns at once; the completion runs
  // once on the main thread: (image, unset) on success, (blank image, unset)
  // when the samples cannot be read, (null, unset) without an audio track,
  // (null, error) when the duration is unknown. Without a completion, or with
  // a zero size or a width below one pixel, it only logs.
  static void loadWaveFormImageAsynchronouslyForTimeRange(const media::AudioAssetPtr& asset,
                                                          const media::TimeRange& range,
                                                          const QSizeF& imageSize, QObject* context,
                                                          WaveFormCompletion completionHandler);
  // The image delivered when reading fails: transparent, with the centre line.
  static QImage _emptyImageInCaseOfErrorWithSize(const QSizeF& size);

  // --- Trimming -------------------------------------------------------------

  // Writes the range of the asset into a new M4A file: the packets are copied
  // when the codec fits an M4A file (AAC, ALAC), else the range is encoded as
  // AAC. Without outputURL the file is a new "trimmed_<seconds>.m4a" (made
  // unique with "-2", "-3", ...) in the per-user private temporary folder; such
  // files are removed by removeTrimmedFiles() and at the latest when the
  // process ends. An existing file at outputURL is never replaced. The
  // completion runs on the main thread: (asset of the new file, unset), or
  // (null, error), or (null, unset) for an empty, invalid or indefinite range.
  static void trimAssetAsynchronouslyWithTimeRange(const media::AudioAssetPtr& asset,
                                                   const media::TimeRange& range, const QString& outputURL,
                                                   QObject* context, TrimCompletion completionHandler);
  // Removes every trimmed file this process wrote without an output URL.
  static void removeTrimmedFiles();

  // --- Accepted types -------------------------------------------------------

  // The six audio type identifiers the program accepts, in order.
  static const QStringList& supportedAudioTypes();

  // --- Metadata -------------------------------------------------------------

  // The cover picture from the tags, else (on the GUI thread only: theme
  // icons are not to be drawn elsewhere) the icon of the file's type, else a
  // null image; cached process-wide by file. Safe from any thread.
  static QImage audioTrackCoverImage(const media::AudioAssetPtr& asset);
  // Never empty-handed: the tags, else the file name (title) or the
  // localized "UnknownTitle", "UnknownAlbum", "UnknownArtist".
  static QString audioTrackTitle(const media::AudioAssetPtr& asset);
  static QString audioTrackAlbum(const media::AudioAssetPtr& asset);
  static QString audioTrackArtist(const media::AudioAssetPtr& asset);

  // --- M4A conversion -------------------------------------------------------

  // Encodes the range of the asset (the zero and the invalid range: all of
  // it) as AAC into "<source base name>.m4a" inside a new UUID-named folder
  // in folderURL (the per-user private temporary folder when empty). Blocks;
  // never call it on the UI thread. Returns the file's path, or empty with
  // *error set (a null asset returns empty and leaves *error alone). Nothing
  // is left behind on a failure. cancel, when given, is polled while encoding.
  [[nodiscard]] static QString synchronouslyConvertedAssetToM4AAtTempURL(
      const media::AudioAssetPtr& asset, const QString& folderURL, const media::TimeRange& range,
      platform::Error* error, const std::atomic<bool>* cancel = nullptr);
  // The same on a background thread; the completion runs there. Without a
  // completion nothing happens; a null asset completes at once with (empty, unset).
  static void audioAssetConvertedToM4AAtTempURL(const media::AudioAssetPtr& asset, const QString& folderURL,
                                                const media::TimeRange& range,
                                                ConversionCompletion completionHandler);
  // The same for a file: opens it and converts it; an empty source path
  // completes at once with (empty, unset).
  static void audioAssetAtURL(const QString& sourceURL, const QString& folderURL, const media::TimeRange& range,
                              ConversionCompletion completionHandler);
};
