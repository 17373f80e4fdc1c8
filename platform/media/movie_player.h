#pragma once
// Plays a movie the renderer made: its pictures, fitted into a given size,
// in time with its sound. The result window's preview.
//
// A thread of its own demuxes and decodes the video track a few pictures
// ahead; the sound plays through AudioPlayer (audio_player.h), whose time
// heard is the clock the pictures follow, so picture and sound stay together
// on any device, and on the silent output when there is none. A movie
// without sound runs on a clock of its own. A picture is shown from its time
// until the next one's, however long that is: a seek lands on the picture in
// view at that time, not on the next one to come, which in a slideshow may be
// seconds away.
//
// Threads: a MoviePlayer lives on the main thread, and every call and signal
// happens there; opening, reading and decoding never block it. Destroying
// the player stops and joins its thread.
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>

namespace media {

class MoviePlayer : public QObject {
  Q_OBJECT
 public:
  // Starts opening `path`; pictures are fitted into maxPictureSize (never
  // enlarged). opened() or failed() follows.
  MoviePlayer(const QString& path, const QSize& maxPictureSize, QObject* parent = nullptr);
  ~MoviePlayer() override;

  QString path() const;
  bool isOpen() const;
  // Seconds; 0 until opened.
  double duration() const;
  bool hasSound() const;
  // The time of the movie being played or shown, seconds.
  double position() const;
  bool isPlaying() const;
  // The picture shown now (null before the first) and its time.
  QImage picture() const;
  double pictureTime() const;

 public slots:
  // Plays from the position; at the end, from the start.
  void play();
  void pause();
  // Shows the picture in view at `seconds` (clamped to the movie), playing
  // on from there when playing.
  void seek(double seconds);

 signals:
  void opened();
  // The movie cannot be played; nothing more follows.
  void failed(const QString& message);
  void pictureChanged(const QImage& picture, double seconds);
  void playingChanged(bool playing);
  // Playback reached the movie's end and stopped there.
  void reachedEnd();

 private:
  struct Private;
  std::unique_ptr<Private> d;
};

}  // namespace media
