#pragma once
// Soundtrack assembly: the run's soundtracks become one AAC file,
// "vimmerlyFinishedAudio.m4a", in a new folder below the temporary folder.
// The soundtracks that play (QVSSoundtrackPlan.h) are converted to M4A, each
// file and range once, decoded again and laid back to back; the sound is cut
// at the movie's length with the last soundtrack fading out, or followed by
// silence to that length when it is shorter, and encoded once.
//
// The entry point of a run is finishedSoundtrackWithSoundtracks
// (QVSServiceStages.h), which hands its records to the function below.
#include <QList>
#include <QString>

#include "platform/core/error.h"
#include "service/QVSRendererContext.h"
#include "service/QVSSoundtrackPlan.h"

inline constexpr const char* QVSSoundtrackAssemblyFileName = "vimmerlyFinishedAudio.m4a";
// Titles of this stage's progress reports (localisation keys).
inline constexpr const char* QVSSoundtrackAssemblyTitleCalculating = "VideoCreationTitleCalculatingSoundtrackDuration";
inline constexpr const char* QVSSoundtrackAssemblyTitleConverting = "VideoCreationTitleConvertingAndTrimmingAssets";

// Runs on the job's thread and blocks until the sound is written. Answers its
// path; an empty path with no error when there is nothing to assemble or the
// run was cancelled; an empty path with the error otherwise. Every converted
// file is removed on the way out, and so is a partly written result.
QString finishedSoundtrackWithTracks(QVSRendererContext& context, const QList<QVSAssemblyTrack>& tracks,
                                     double totalVideoDuration, double totalSoundtrackDuration,
                                     bool shouldLoopSoundtrack, platform::Error* error);
