#pragma once
// Which files an import takes: the image and audio types the program reads.
// A file's type is its type identifier (platform/types); it is supported
// when it conforms to one of the listed identifiers. Safe from any thread.
#include <QString>
#include <QStringList>

namespace QVSFileImportTypes {

// The nine image type identifiers, in the order the open panels offer them.
const QStringList& imageTypes();
// The six audio type identifiers (the soundtrack editor's list).
const QStringList& audioTypes();

bool typeIsSupportedImageType(const QString& type);
bool typeIsSupportedAudioType(const QString& type);

// The project package type, or a *.vimmerly folder.
bool typeIsProject(const QString& type);

// Why a file of this type was not imported, in the user's words, for an
// import that takes photos and/or music: a sound file of a kind the
// soundtrack does not take (FLAC, say) or a picture of a kind the photos do
// not take is named by its kind; anything else is neither.
QString reasonTypeNotTaken(const QString& type, bool acceptPhotos, bool acceptAudio);

}  // namespace QVSFileImportTypes
