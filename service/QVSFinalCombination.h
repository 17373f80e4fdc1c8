#pragma once
// The last stage of a run with soundtracks: the soundless movie and the
// assembled sound, copied without re-encoding into one MPEG-4 file in the
// save folder. The entry point is movieByCombiningVideo (QVSServiceStages.h).
#include "service/QVSServiceStages.h"

// Titles of this stage's progress reports (localisation keys).
inline constexpr const char* QVSFinalCombinationTitleCompositing = "VideoCreationCompositingVideoAndSoundtrack";
inline constexpr const char* QVSFinalCombinationTitleWriting = "VideoCreationWritingFinalVideo";
