#pragma once
// The last stage of a run with soundtracks: the soundless movie and the
// assembled sound, copied without re-encoding into one MPEG-4 file in the
// save folder. The entry point is movieByCombiningVideo (QVSServiceStages.h).
//
// A final movie is written under a hidden name in the save folder and takes
// its own name only once complete, by a rename that never replaces a file: a
// service that dies on the way leaves no broken movie under that name.
#include "service/QVSServiceStages.h"

// Titles of this stage's progress reports (localisation keys).
inline constexpr const char* QVSFinalCombinationTitleCompositing = "VideoCreationCompositingVideoAndSoundtrack";
inline constexpr const char* QVSFinalCombinationTitleWriting = "VideoCreationWritingFinalVideo";

// The hidden name beside finalPath for the movie while it is written, with
// the ID of a claim (platform/ipc/partial_movie.h) the caller holds as long
// as the file may exist.
QString QVSPartialMoviePath(const QString& finalPath, const QString& id);

// Gives the complete movie at partialPath (in the save folder) the final
// movie's name for the project file (documentPath may be empty): the next
// free name when the first is taken in the meantime. Answers that path, or
// an empty string with the error, the partial file then removed.
QString QVSMoveMovieIntoPlace(QVSRendererContext& context, const QString& partialPath,
                              const QString& documentPath, platform::Error* error);
