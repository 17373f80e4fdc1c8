#pragma once
// The result window: a finished movie with a preview that plays it (with its
// sound), its file name, resolution, size, data rate and duration, a button
// that shows it in the file manager and a share menu (Open With, Copy,
// E-mail, Show in Folder).
//
// The figures are read in the background through the media layer and fill
// their fields when ready. The preview plays through the media layer's movie
// player (pictures in time with the sound); a movie it cannot play shows its
// first frame and a plain message instead. A screen reader hears the play
// button as what a press does now (Play or Pause, described alike, told
// anew as playback starts and stops) and the time fields by their names,
// with the time each shows as its text.
//
// Closing the window tells the delegate, 0.25 s later, passing this window,
// so the delegate releases exactly the window that closed.
//
// Threads: main thread only; the information is read on the global pool and
// handed back through a watcher owned by the window. Ownership: the creator
// owns the controller (it deletes it when told the window is done); the
// delegate is held weakly.
#include <QImage>
#include <QWidget>
#include <optional>

#include "platform/media/movie_info.h"

namespace media {
class MoviePlayer;
}

class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVSShareWindowDelegate;
class QVSSharePreviewView;

class QVSShareWindowController : public QWidget {
  Q_OBJECT
 public:
  // Null when the movie's path is empty.
  static QVSShareWindowController* initWithDelegate(QVSShareWindowDelegate* delegate, const QString& videoURL);
  ~QVSShareWindowController() override;

  QString videoURL() const { return videoURL_; }
  QVSShareWindowDelegate* delegate() const { return delegate_; }
  // The movie's first frame, at most 640x360, once the information is read.
  QImage shareImage() const { return shareImage_; }
  // The information, once read (tests).
  std::optional<media::MovieInfo> movieInfo() const { return info_; }

  // The texts of the figures. Pure functions: safe from any thread and from
  // any number of windows at once.
  static QString resolutionText(const QSize& resolution);
  // "512 KB", "37.5 MB" (1000-based, as file managers count).
  static QString byteCountText(qint64 bytes);
  // Megabits per second with two decimals in the user's locale, "10.00 Mbit/s";
  // a dash for a movie without a length.
  static QString dataRateText(qint64 bytes, double seconds);
  // "00:00:30.5"-style positional time; a dash for no length.
  static QString durationText(double seconds);
  // The preview's clock: "0:07", "12:05", "1:02:05" (whole seconds, rounded
  // down), and the time still to play with a minus, "-0:23".
  static QString elapsedText(double seconds);
  static QString remainingText(double seconds, double duration);
  // How far Left and Right move the preview, seconds.
  static constexpr double kStepSeconds = 1.0;

  // Outlets (tests, screenshots).
  QLabel* titleField() const { return titleField_; }
  QLabel* resolutionField() const { return resolutionField_; }
  QLabel* sizeField() const { return sizeField_; }
  QLabel* datarateField() const { return datarateField_; }
  QLabel* durationField() const { return durationField_; }
  QPushButton* showButton() const { return showButton_; }
  QPushButton* shareButton() const { return shareButton_; }
  QToolButton* playButton() const { return playButton_; }
  // The preview's position (milliseconds) and its time fields.
  QSlider* positionSlider() const { return positionSlider_; }
  QLabel* elapsedField() const { return elapsedField_; }
  QLabel* remainingField() const { return remainingField_; }
  // The preview's player, once the movie has been read (null for a file
  // that is no movie).
  media::MoviePlayer* player() const { return player_; }
  // Whether the preview has shown a frame of the playing movie, and whether
  // it gave up and shows the still with its message.
  bool previewShowedVideo() const { return previewShowedVideo_; }
  bool previewFellBack() const { return previewFellBack_; }
  // The share menu as it is built for the button (tests).
  QMenu* buildShareMenu();

 public slots:
  // Reveals the movie in the file manager.
  void show_();
  // Pops the share menu up below the share button.
  void share();
  void togglePlayback();
  // Moves the preview by `seconds` (negative: back), within the movie.
  void step(double seconds);
  // Shows the picture at `seconds`, playing on from there when playing.
  void seekTo(double seconds);

 signals:
  // The figures are filled in.
  void movieInfoLoaded();
  void previewStateChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QVSShareWindowController(QVSShareWindowDelegate* delegate, const QString& videoURL);
  void windowDidLoad();
  void startReadingInfo();
  void startPreview();
  void fallBackToStill();
  void buildPreviewControls();
  void showPosition(double seconds);
  void showPlaying(bool playing);

  QString videoURL_;
  QVSShareWindowDelegate* delegate_;
  QImage shareImage_;
  std::optional<media::MovieInfo> info_;

  QLabel* titleField_ = nullptr;
  QLabel* resolutionField_ = nullptr;
  QLabel* sizeField_ = nullptr;
  QLabel* datarateField_ = nullptr;
  QLabel* durationField_ = nullptr;
  QPushButton* showButton_ = nullptr;
  QPushButton* shareButton_ = nullptr;
  QToolButton* playButton_ = nullptr;
  QSlider* positionSlider_ = nullptr;
  QLabel* elapsedField_ = nullptr;
  QLabel* remainingField_ = nullptr;
  // Moves the slider and the time fields along while the movie plays.
  QTimer* clock_ = nullptr;
  QStackedWidget* videoContainerView_ = nullptr;
  QVSSharePreviewView* videoView_ = nullptr;
  QLabel* stillView_ = nullptr;
  media::MoviePlayer* player_ = nullptr;
  bool previewShowedVideo_ = false;
  bool previewFellBack_ = false;
  bool doneSent_ = false;
};
