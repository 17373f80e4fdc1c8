#pragma once
// What one import brought: its new photos and soundtracks, its failures, and
// where the photos go. Made on the import's background thread, applied to the
// project on the main thread when the import finishes.
#include <QList>
#include <QMetaType>

#include "import/QVSImportItems.h"
#include "model/QVSCurrentDocument.h"
#include "model/QVSPhoto.h"
#include "model/QVSSoundtrack.h"

struct QVSImportOutcome {
  enum class Placement {
    SortAll,        // appended, then the whole photo list sorted by capture date
    InsertSorted,   // sorted by date among themselves, inserted as one block at dropIndex
    InsertInOrder,  // inserted as one block at dropIndex in the order they came
  };

  Placement placement = Placement::SortAll;
  qsizetype dropIndex = 0;
  QList<QVSPhotoPtr> photos;            // new photos, in file order, dated
  QList<QVSSoundtrackPtr> soundtracks;  // new soundtracks, in file order
  QVSFailedImportList failures;
  bool cancelled = false;

  // Puts the photos and soundtracks into the project (main thread). A drop
  // index past the end counts as the end. A soundtrack whose original file
  // the project already holds is not added twice; new ones join the list,
  // with looping on as well (the loop plays the whole list).
  void applyTo(QVSCurrentDocument& document) const;
};


Q_DECLARE_METATYPE(QVSImportOutcome)
