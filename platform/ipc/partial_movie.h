#pragma once
// The hidden file a finished movie is written into before it gets its name:
// ".NAME.ID.partial" beside the movie (NAME the movie's own file name, ID
// twelve lowercase hex digits). The process that writes it holds a claim on
// its ID while the file may exist: an abstract socket address of that ID,
// which the kernel gives up the moment the process ends, however it ends.
// A partial movie whose ID nobody claims was left by a run that died (a
// crash, the out-of-memory killer): the client that started the run removes
// it once the service has ended, and the next run into the folder removes
// any one still there. Only names of exactly this shape are ever removed.
#include <QString>
#include <QStringList>

namespace platform::ipc {

class PartialMovieClaim {
 public:
  // Claims a fresh ID; id() is set even when no claim could be made (the
  // file is then only unprotected against another process's clean-up).
  PartialMovieClaim();
  ~PartialMovieClaim();
  PartialMovieClaim(const PartialMovieClaim&) = delete;
  PartialMovieClaim& operator=(const PartialMovieClaim&) = delete;

  QString id() const { return id_; }
  bool isHeld() const { return fd_ >= 0; }

 private:
  QString id_;
  int fd_ = -1;
};

// ".NAME.ID.partial" for a movie's file name (the name as given; the caller
// shortens it to the disk's limit).
QString partialMovieFileName(const QString& movieFileName, const QString& id);
// The ID of a partial movie's file name, or empty when the name has another shape.
QString partialMovieID(const QString& fileName);
// Whether some living process claims the ID.
bool isPartialMovieClaimed(const QString& id);
// Removes from folder (not below it) every regular file named as a partial
// movie whose ID nobody claims; answers the names removed (each is logged).
QStringList removeAbandonedPartialMovies(const QString& folder);

}  // namespace platform::ipc
