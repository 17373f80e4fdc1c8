#pragma once
// The main window's side of every import (files and folders, drops, remote
// photos): the progress accessory in the window's accessory strip, the run
// of one QVSFileImportOperation, the finishing steps, and the failure report
// with its list.
//
// The busy state starts at once: begin() shows the progress accessory before
// any work starts (before a folder walk, a download or a copy), so New, Open
// or another import cannot replace or change the project being filled.
// Each import has an accessory of its own (two can run at once: files handed
// over while an import panel was open), and the busy state holds until the
// last of them has finished.
//
// Finishing, on the main thread, in this order: the photos and soundtracks
// go into the project, as many as it may hold (what a project's record may
// list when it is read again; those past it join the failures); the grid reloads and (0.15 s later) scrolls to its
// end; the interface, the edited mark and the title follow the project; the
// progress accessory leaves (the application is no longer busy); then the
// failures, all of them, are reported in one alert whose "Show" opens the
// list of failed imports. An import that brought nothing changes nothing in
// the project: no sort, and the edited mark stays as it was.
//
// Threads: main thread only. Ownership: a session deletes itself when it has
// finished; it is a child of the controller, so it ends with it.
#include <QObject>
#include <QPointer>

#include "app/QVSFileImportOperation.h"
#include "model/QVSCurrentDocument.h"

class TalloryAppDelegate;
class QVSProgressTitlebarAccessoryViewController;

class QVSFileImportSession : public QObject {
  Q_OBJECT

 public:
  // Shows the progress accessory (reusing the one shown), then makes the
  // operation with the accessory's cancel flag and runs it for the current
  // project. make receives the options to fill in further.
  using MakeOperation = std::function<QVSFileImportOperation*(QVSFileImportOperation::Options options)>;
  static QVSFileImportSession* begin(TalloryAppDelegate* app, QVSFileImportOperation::Options options,
                                     const MakeOperation& make);

  // --- Shared with the colour sort and the other imports ---
  // A new import progress accessory, added under any shown; the
  // controller's importProgViewCtr() names the newest.
  static QVSProgressTitlebarAccessoryViewController* showImportProgress(TalloryAppDelegate* app);
  // Closes that accessory down and takes it out of the window.
  static void removeImportProgress(TalloryAppDelegate* app, QVSProgressTitlebarAccessoryViewController* progress);
  // The failure alert (nothing for an empty list) and, on "Show", 0.51 s
  // later, the list of failed imports as a sheet; its message says whether
  // anything else was imported, and names the bound of what a project holds
  // when overBound of the failures are photos or songs kept out by it.
  static void reportFailures(TalloryAppDelegate* app, const QVSFailedImportList& failures, bool anythingImported,
                             qsizetype overBound = 0);

  // The running session of the controller, if any (tests).
  static QVSFileImportSession* running(TalloryAppDelegate* app);
  QVSFileImportOperation* operation() const { return operation_; }

 signals:
  // After the finishing steps (the failure alert may still be open).
  void finished(const QVSImportOutcome& outcome);

 private:
  QVSFileImportSession(TalloryAppDelegate* app, QVSCurrentDocumentPtr document);
  void finish(const QVSImportOutcome& arrived);

  TalloryAppDelegate* app_;
  QVSCurrentDocumentPtr document_;  // the project being filled, captured at the start
  QVSFileImportOperation* operation_ = nullptr;
  QPointer<QVSProgressTitlebarAccessoryViewController> progress_;
};
