#pragma once
// The first step of a local import: the given files and folders become the
// list of files to import. Runs on the import's background thread: a large
// folder never holds up the window.
//
// Folders are walked to every depth in name order. Inside them, hidden items
// (names starting with ".") and symbolic links are skipped (a link may lead
// out of the folder, or around in a circle), the contents of packages (a
// project inside the folder) are not entered, and files of other types are
// skipped without a failure. A folder that cannot be read (or entered) is
// listed among the failures and skipped; the walk goes on with the next
// item, so nothing after it is lost.
//
// Items given directly are the user's own choice: a link among them is
// followed, and a file of a type the import does not take is a failure
// that says so (QVSFileImportTypes::reasonTypeNotTaken).
// An item that does not exist is skipped silently.
//
// A file whose name is not valid UTF-8 cannot be opened by name here: it is
// a failure with that reason, given directly or found in a folder (where
// only one of a type the import takes counts, and every such folder).
#include <QStringList>
#include <atomic>

#include "import/QVSImportItems.h"

struct QVSFileImportWalk {
  QStringList files;              // in the order found; may hold a path twice
  QVSFailedImportList failures;   // "url" only
  bool cancelled = false;

  // cancel (may be null) is polled between items.
  static QVSFileImportWalk collect(const QStringList& paths, bool acceptPhotos, bool acceptAudio,
                                   const std::atomic<bool>* cancel = nullptr);
};
