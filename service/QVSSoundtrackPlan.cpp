#include "service/QVSSoundtrackPlan.h"

#include <algorithm>
#include <cmath>

namespace {

// Sound lengths come from containers and sample counts; a movie length that
// matches them to within a millisecond counts as matched.
constexpr double kLengthSlack = 1e-3;

}  // namespace

QList<qsizetype> QVSSoundtrackPlayList(const QList<double>& durations, double V, double S,
                                       bool shouldLoopSoundtrack) {
  QList<qsizetype> list;
  const qsizetype n = durations.size();
  if (n == 0) return list;

  if (S > V) {
    // Walk back from the last soundtrack; keep everything up to the first one
    // without which the sound would fall more than the tolerance short.
    double sum = 0;
    for (qsizetype i = n - 1; i >= 0; --i) {
      sum += durations[i];
      if (V - QVSSoundtrackShortfallTolerance > S - sum) {
        for (qsizetype k = 0; k <= i; ++k) list.append(k);
        return list;
      }
    }
    // Only a movie of at most the tolerance gets here: any soundtrack would
    // do, so play from the first until the movie is covered rather than
    // making no sound at all.
    double covered = 0;
    for (qsizetype k = 0; k < n && !(covered >= V); ++k) {
      list.append(k);
      covered += durations[k];
    }
    return list;
  }

  for (qsizetype k = 0; k < n; ++k) list.append(k);
  if (shouldLoopSoundtrack && V - QVSSoundtrackShortfallTolerance > S) {
    double total = 0;
    for (double d : durations) total += d;
    // A round of soundtracks that adds nothing, or a movie without end,
    // would never end the loop.
    if (!(total > 0) || !std::isfinite(total) || !std::isfinite(V)) return list;
    for (qsizetype k = 0; V - QVSSoundtrackShortfallTolerance > total; ++k) {
      list.append(k % n);
      total += durations[k % n];
    }
  }
  return list;
}

QString QVSConversionKey(const QVSAssemblyTrack& track) {
  if (track.selection.meansWholeFile()) return track.path + QStringLiteral("\n*");
  return track.path + QStringLiteral("\n") + QVSStringFromSoundtrackSelection(track.selection);
}

QVSSoundEnding QVSSoundEndingFor(double soundLength, double V, double plannedLength) {
  QVSSoundEnding ending;
  const bool lasts = soundLength + kLengthSlack >= V;
  const bool plannedToLast = plannedLength + kLengthSlack >= V && soundLength > 0;
  if ((lasts || plannedToLast) && V > 0) {
    ending.length = V;
    ending.faded = true;
    const double end = lasts ? V : soundLength;
    ending.fadeLength = std::min(end, QVSSoundtrackMaximumFadeDuration);
    ending.fadeStart = end - ending.fadeLength;
  } else {
    ending.length = std::isfinite(V) && V > soundLength ? V : soundLength;
  }
  return ending;
}

double QVSFadeGain(const QVSSoundEnding& ending, double t) {
  if (!ending.faded || t <= ending.fadeStart) return 1.0;
  if (ending.fadeLength <= 0) return 0.0;
  return std::clamp(1.0 - (t - ending.fadeStart) / ending.fadeLength, 0.0, 1.0);
}
