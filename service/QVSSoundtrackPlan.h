#pragma once
// The decisions of soundtrack assembly, kept free of files and codecs so they
// can be checked on their own: which soundtracks play and in what order, under
// which key a soundtrack's converted file is kept, and how the sound ends
// (the cut at the movie's length and the fade-out of the last soundtrack).
#include <QList>
#include <QString>

#include "model/QVSSoundtrackSelection.h"

// The sound may fall short of the movie by up to this much before more
// soundtracks are kept or appended.
inline constexpr double QVSSoundtrackShortfallTolerance = 5.0;
// The fade-out lasts this long, or the whole movie when that is shorter.
inline constexpr double QVSSoundtrackMaximumFadeDuration = 5.0;

// One soundtrack as assembly sees it.
struct QVSAssemblyTrack {
  QString path;                      // the audio file
  QVSSoundtrackSelection selection;  // the part that plays
  double duration = 0;               // seconds it counts for (selection, or whole file)
};

// The soundtracks to play, as indices into durations, in play order; an index
// may occur several times when looping.
// - Longer than the movie (S > V): surplus soundtracks at the end are dropped
//   while the rest still lasts at least V - 5 s. When even the first one alone
//   would be more than enough (a movie of 5 s or less), the shortest run from
//   the first soundtrack that lasts the movie plays.
// - Looping and more than 5 s short: the list repeats, one soundtrack at a
//   time, until it is no longer more than 5 s short. A list whose soundtracks
//   add up to nothing is not repeated.
// - Otherwise every soundtrack, in order.
QList<qsizetype> QVSSoundtrackPlayList(const QList<double>& durations, double totalVideoDuration,
                                       double totalSoundtrackDuration, bool shouldLoopSoundtrack);

// The key of a soundtrack's converted file: the file and the range that plays,
// so two uses of one file with different selections each get their own range.
// The whole-track and the empty selection share one key (both mean the whole
// file).
QString QVSConversionKey(const QVSAssemblyTrack& track);

// How the assembled sound ends, given its natural length and the movie's.
struct QVSSoundEnding {
  double length = 0;      // seconds of sound: the movie's length (silence after shorter sound)
  bool faded = false;     // the last soundtrack fades out
  double fadeStart = 0;   // movie time where the fade begins
  double fadeLength = 0;  // and how long it lasts; silence at fadeStart + fadeLength
};
// Sound that lasts the movie is cut at its length and its last soundtrack
// fades out linearly over the final min(V, 5) s; shorter sound plays whole,
// unfaded, and silence follows it to the movie's end: players that end a
// movie with its sound would otherwise cut the last photo short.
//
// plannedLength is the length the soundtracks were counted at when the movie
// was (their files' stated lengths). A file may decode a little shorter than
// it states (an MP3's frames hold the encoder's delay and padding, which the
// decoder drops): sound planned to last the movie still fades out, over the
// final min(soundLength, 5) s of what decodes, and the few milliseconds
// after it to the movie's end are silent.
QVSSoundEnding QVSSoundEndingFor(double soundLength, double totalVideoDuration,
                                 double plannedLength = 0);

// The last soundtrack's volume at movie time t: 1 before the fade, falling
// linearly to 0 at its end.
double QVSFadeGain(const QVSSoundEnding& ending, double t);
