#pragma once
// Audio fixtures made with the ffmpeg command, once per build tree. Shared by
// the media layer's tests and the model's audio tests; files are inspected
// with the helpers of tests/support/movie_probe.h.
#include <QString>
#include <QStringList>

namespace audiofixtures {

// Paths of the fixtures (created on first use in a folder of the test's HOME):
//   wav      3 s 440 Hz sine, 44.1 kHz stereo PCM, no tags
//   mp3Tagged 3 s, CBR MP3 with ID3v2 title/artist/album and a PNG cover
//   mp3Plain 3 s, CBR MP3 without any tag
//   mp3VbrNoHeader 1.5 s silence then 1.5 s noise, VBR MP3 without Xing header
//   m4aTagged 3 s AAC in M4A with iTunes title/artist/album and a PNG cover
//   aiff     2 s, 22.05 kHz mono AIFF, no tags
//   caf      2 s, 48 kHz stereo PCM in CAF, no tags
//   truncatedM4a the first half of an M4A whose index sits at its end
//   textMp3  a text file named ".mp3"
//   squareWav 8 kHz mono: 1 s silence, 1 s half-scale square, 1 s full-scale square
struct Fixtures {
  QString dir;
  QString wav, mp3Tagged, mp3Plain, mp3VbrNoHeader, m4aTagged, aiff, caf, truncatedM4a, textMp3,
      squareWav, coverPng;
};

// Makes the fixtures once; fails the calling test (ADD_FAILURE) when ffmpeg fails.
const Fixtures& fixtures();

}  // namespace audiofixtures
