#include "tests/support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/support/movie_probe.h"
#include "tests/support/test_environment.h"

namespace audiofixtures {

using testenv::ffmpeg;

namespace {

// Every test runs in its own process; the fixtures are made once per build
// tree (bump the version when they change) and only read afterwards.
const char kVersion[] = "audio-fixtures-v1";

Fixtures make(const QString& dir, bool create) {
  Fixtures f;
  f.dir = dir;
  auto p = [&](const char* name) { return f.dir + QStringLiteral("/") + QString::fromUtf8(name); };
  const QString sine = QStringLiteral("sine=frequency=440:sample_rate=44100:duration=3");
  f.coverPng = p("cover.png");
  if (create) ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x12", "-frames:v", "1", f.coverPng});

  f.wav = p("Plain Tone.wav");
  if (create) ffmpeg({"-f", "lavfi", "-i", sine, "-ac", "2", "-c:a", "pcm_s16le", f.wav});

  f.mp3Tagged = p("tagged.mp3");
  if (create) ffmpeg({"-f", "lavfi", "-i", sine, "-i", f.coverPng, "-map", "0:a", "-map", "1:v", "-c:a",
          "libmp3lame", "-b:a", "128k", "-c:v", "copy", "-id3v2_version", "3", "-metadata",
          "title=Mp3 Title", "-metadata", "artist=Mp3 Artist", "-metadata", "album=Mp3 Album",
          "-metadata:s:v", "comment=Cover (front)", f.mp3Tagged});

  f.mp3Plain = p("Untagged Song.mp3");
  if (create) ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "libmp3lame", "-b:a", "128k", "-write_id3v1", "0",
          "-id3v2_version", "0", "-map_metadata", "-1", "-fflags", "+bitexact", f.mp3Plain});

  // Silence first: the first frame's bit rate is tiny, so a duration guessed
  // from it is far too long.
  f.mp3VbrNoHeader = p("vbr.mp3");
  if (create) ffmpeg({"-f", "lavfi", "-i",
          "aevalsrc=if(lt(t\\,1.5)\\,0\\,0.8*(random(0)*2-1)):s=44100:d=3", "-c:a", "libmp3lame",
          "-q:a", "2", "-write_xing", "0", "-id3v2_version", "0", f.mp3VbrNoHeader});

  f.m4aTagged = p("tagged.m4a");
  if (create) ffmpeg({"-f", "lavfi", "-i", sine, "-i", f.coverPng, "-map", "0:a", "-map", "1:v", "-c:a", "aac",
          "-c:v", "copy", "-disposition:v", "attached_pic", "-metadata", "title=M4a Title",
          "-metadata", "artist=M4a Artist", "-metadata", "album=M4a Album", f.m4aTagged});

  f.aiff = p("tone.aiff");
  if (create) ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=22050:duration=2", "-c:a",
          "pcm_s16be", f.aiff});

  f.caf = p("tone.caf");
  if (create) ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=2", "-ac", "2",
          "-c:a", "pcm_s16le", f.caf});

  // The index of an M4A written by ffmpeg sits at the end of the file.
  const QString whole = p("whole.m4a");
  if (create) ffmpeg({"-f", "lavfi", "-i", sine, "-c:a", "aac", whole});
  f.truncatedM4a = p("truncated.m4a");
  if (create) {
    QFile in(whole);
    if (in.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = in.readAll();
      QFile out(f.truncatedM4a);
      if (out.open(QIODevice::WriteOnly)) out.write(bytes.left(bytes.size() / 2));
    }
  }

  f.textMp3 = p("notes.mp3");
  if (create) {
    QFile out(f.textMp3);
    if (out.open(QIODevice::WriteOnly)) out.write("These are my notes, not a song.\n");
  }

  f.squareWav = p("square.wav");
  if (create) ffmpeg({"-f", "lavfi", "-i",
          "aevalsrc=if(lt(t\\,1)\\,0\\,if(lt(t\\,2)\\,0.5\\,1)*if(lt(mod(t*100\\,1)\\,0.5)\\,1\\,-1)):s=8000:d=3",
          "-c:a", "pcm_s16le", f.squareWav});
  return f;
}

}  // namespace

Fixtures makeShared() {
  const QString shared = testenv::binaryPath(QStringLiteral("test-fixtures/")) + kVersion;
  if (QFileInfo(shared).isDir()) return make(shared, false);
  // Made aside and renamed into place, so a concurrent test process never
  // sees half a set.
  const QString scratch = testenv::makeTempDir(QStringLiteral("audio-fixtures"));
  make(scratch, true);
  QDir().mkpath(QFileInfo(shared).path());
  if (!::testing::Test::HasFailure() && QDir().rename(scratch, shared)) return make(shared, false);
  if (QFileInfo(shared).isDir()) return make(shared, false);
  return make(scratch, false);
}

const Fixtures& fixtures() {
  static const Fixtures f = makeShared();
  return f;
}

}  // namespace audiofixtures
