#pragma once
// The cut and mislabelled files every reader of photos must judge alike
// (the import, the thumbnailer, vimmerly-render): pictures of each kind cut
// in the middle, a HEIF file named .heic and named .jpg, a JPEG without its
// end marker, and whole photos beside them; each with the verdict the user
// reads (empty: taken).
#include <QList>
#include <QString>

namespace testenv {

struct VerdictFile {
  QString name;
  QString path;
  QString reason;  // empty when the photo is taken
};

// Writes them into `dir`, 320x240 pictures; empty when one could not be
// made (no HEVC encoder, say).
QList<VerdictFile> writeVerdictFiles(const QString& dir);

}  // namespace testenv
