#pragma once
// The part of a soundtrack that plays, in seconds of the soundtrack's own
// timeline. Two values mean "the whole track": None ({0, 0, 0}) and WholeTrack
// (all three fields -51919); a value is one of them only when all three fields
// are exactly equal to it.
#include <QString>

struct QVSSoundtrackSelection {
  double start = 0;
  double end = 0;
  double duration = 0;  // end - start

  bool isNone() const;
  bool isWholeTrack() const;
  // None or WholeTrack: the soundtrack plays and counts at its full length.
  bool meansWholeFile() const { return isNone() || isWholeTrack(); }

  friend bool operator==(const QVSSoundtrackSelection&, const QVSSoundtrackSelection&) = default;
};

inline constexpr QVSSoundtrackSelection QVSSoundtrackSelectionNone{0, 0, 0};
inline constexpr QVSSoundtrackSelection QVSSoundtrackSelectionWholeTrack{-51919.0, -51919.0, -51919.0};

// "{%f, %f}" of start and end, in the C locale whatever the user's locale.
QString QVSStringFromSoundtrackSelection(const QVSSoundtrackSelection& selection);
// The inverse; malformed text gives None, "{-51919, -51919}" gives WholeTrack.
QVSSoundtrackSelection QVSSoundtrackSelectionFromString(const QString& text);
