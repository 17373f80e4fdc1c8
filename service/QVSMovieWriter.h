#pragma once
// The movie writer stage: "videoWithoutSound.mov", one frame per photo, each
// shown for the seconds per photo. The entry point, videoWithPhotos(), is
// declared with the other stages in service/QVSServiceStages.h; its frames
// come from QVSFrameWorkerPool, its progress estimate from QVSTimeEstimate.
#include "service/QVSTimeEstimate.h"
