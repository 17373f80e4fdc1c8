#pragma once
// A run's failure told in the user's words: the disk is full, the movie's
// folder cannot be written or is gone, a song cannot be read; each naming
// what the user knows (the movie's folder, the song by its title), never a
// library call or a hidden intermediate file. The library's own text goes to
// the log, once, where the failure is turned into words.
#include <QList>

#include "model/QVSSoundtrack.h"
#include "platform/core/error.h"

// The error to reply with for `error`: the same domain and code with a
// sentence from the string tables when the failure is one the user can
// mend; otherwise `error` as it is. A file the run made in the movie's
// folder or in its temporary folder that is no longer there, while a folder
// is there by the movie folder's name, is told as that folder replaced or
// changed during the run.
platform::Error QVSCreationFailure(const platform::Error& error, const QString& movieFolder,
                                   const QList<QVSSoundtrackPtr>& soundtracks,
                                   const QString& temporaryFolder = QString());

// Whether the movie's folder is there and takes a new file (tried with a
// file that never shows: nothing is left in the folder). False with the
// system's error otherwise (QVSCreationFailure words it), so that it is told
// before anything is rendered.
[[nodiscard]] bool QVSCheckMovieFolder(const QString& movieFolder, platform::Error* error);
