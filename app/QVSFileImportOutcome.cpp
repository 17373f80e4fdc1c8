#include "app/QVSFileImportOutcome.h"

#include <algorithm>

#include "app/QVSPhotoGridSorting.h"


void QVSImportOutcome::applyTo(QVSCurrentDocument& document) const {
  QList<QVSPhotoPtr>& list = document.photos();
  switch (placement) {
    case Placement::SortAll:
      list.append(photos);
      QVSPhotoGridSorting::sortByDate(list);
      break;
    case Placement::InsertSorted:
    case Placement::InsertInOrder: {
      QList<QVSPhotoPtr> block = photos;
      if (placement == Placement::InsertSorted) QVSPhotoGridSorting::sortByDate(block);
      const qsizetype at = std::clamp<qsizetype>(dropIndex, 0, list.size());
      list.insert(at, block.size(), nullptr);
      std::copy(block.begin(), block.end(), list.begin() + at);
      break;
    }
  }
  // Looping repeats the whole list, so new music joins it whether or not
  // looping is on: nothing the user chose (songs, their ranges) goes away.
  for (const QVSSoundtrackPtr& soundtrack : soundtracks)
    if (!document.soundtrackForURL(soundtrack->originalPath())) document.soundtracks().append(soundtrack);
}
