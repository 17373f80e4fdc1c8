// The soundtrack stage of a run: the records the application sent, handed to
// the assembly (QVSSoundtrackAssembly.h).
#include "service/QVSServiceStages.h"
#include "service/QVSSoundtrackAssembly.h"

QString finishedSoundtrackWithSoundtracks(QVSRendererContext& context,
                                          const QList<QVSSoundtrackPtr>& soundtracks,
                                          double totalVideoDuration, double totalSoundtrackDuration,
                                          bool shouldLoopSoundtrack, platform::Error* error) {
  QList<QVSAssemblyTrack> tracks;
  tracks.reserve(soundtracks.size());
  for (const QVSSoundtrackPtr& soundtrack : soundtracks) {
    if (!soundtrack) continue;
    tracks << QVSAssemblyTrack{soundtrack->soundtrackURL(), soundtrack->selection(), soundtrack->duration()};
  }
  return finishedSoundtrackWithTracks(context, tracks, totalVideoDuration, totalSoundtrackDuration,
                                      shouldLoopSoundtrack, error);
}
