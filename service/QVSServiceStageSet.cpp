/*
 * Fills the stage set with the real stage functions, in the order of its fields.
 */
#include "service/QVSServiceStageSet.h"

QVSServiceStageSet QVSServiceStageSet::realStages() {
  return QVSServiceStageSet{finishedSoundtrackWithSoundtracks, videoWithPhotos, movieByCombiningVideo};
}
