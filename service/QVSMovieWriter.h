#pragma once
// The movie writer stage: "videoWithoutSound.mov", one frame per photo, each
// shown for the seconds per photo. The entry point, videoWithPhotos(), is
// declared with the other stages in service/QVSServiceStages.h; its frames
// come from QVSFrameWorkerPool, its progress estimate from QVSTimeEstimate,
// and they reach the encoder through the FrameAppender below.
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/core/cancel_token.h"
#include "platform/core/error.h"
#include "platform/media/movie_writer.h"
#include "service/QVSRendererContext.h"

// The frames the writer waits for before it takes the first: five, or
// fewer when the run has fewer, when five large frames would hold too much,
// or when fewer workers prepare them (one round of photos: on two cores,
// waiting for five made the first frame wait for three photos in turn).
int headStartFrames(qint64 frameBytes, int count, int workers);

// Appends frames to the movie on a thread of its own, so that encoding one
// frame overlaps with waiting for the next. Holds at most kQueued frames
// besides the one being encoded. push() and finish() belong to the writing
// thread; `appended` runs on the appender's thread after each successful
// append, `released` after each append whatever its outcome (the frame is
// the encoder's or gone by then).
//
// A cancel of the run wakes every wait at once: push() answers false with no
// error, and frames still queued are dropped rather than encoded.
class FrameAppender {
 public:
  struct Item {
    media::FramePtr frame;
    qint64 pts = 0;
    qint64 duration = 0;
    int index = 0;
    qint64 readBytes = 0;
    QVSProgressImage icon;
  };
  // One frame waiting is enough to keep the encoder busy: the frame
  // workers keep more ready.
  static constexpr size_t kQueued = 1;

  FrameAppender(media::MovieWriter& writer, const platform::CancelToken& cancel,
                std::function<void(const Item&)> appended, std::function<void()> released = {});
  ~FrameAppender();  // abort()
  FrameAppender(const FrameAppender&) = delete;
  FrameAppender& operator=(const FrameAppender&) = delete;

  // Queues a frame, waiting for room. False once an append has failed (error
  // set; nothing more is taken) or when the run is cancelled (error untouched).
  bool push(Item item, platform::Error* error);
  // Waits until every pushed frame is appended, or until a cancel ends the
  // appends. False, error set, if one failed.
  bool finish(platform::Error* error);
  // Stops at once; frames still queued are dropped.
  void abort();

 private:
  void run();
  bool ending() const;  // mutex_ held

  media::MovieWriter& writer_;
  const platform::CancelToken& cancel_;
  std::function<void(const Item&)> appended_;
  std::function<void()> released_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool closing_ = false;
  bool aborted_ = false;
  bool failed_ = false;
  platform::Error error_;
  // Wakes every wait at the moment of a cancel; ends (waiting for a waker
  // that runs) before the mutex and condition it uses go.
  platform::CancelToken::Registration cancelWake_;
  std::thread thread_;  // last: starts once everything above is ready
};
