#pragma once
// The open and save panels: a non-native file dialog in which a project
// package (a folder named *.vimmerly) is one document. Selecting one and
// confirming chooses it; double-clicking it chooses it too; it is never
// entered. Plain folders are entered, or chosen when the panel allows folders.
// Return in the name field on the path of a plain folder always enters the
// folder (as in every file dialog), even where folders may be chosen: a
// folder is chosen by selecting it in the list and confirming.
//
// Answers are read from chosenPaths() once the dialog has been accepted.
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

class QVSOpenPanel : public QFileDialog {
  Q_OBJECT

 public:
  enum Kind {
    Projects = 1 << 0,
    Images = 1 << 1,
    Audio = 1 << 2,
    Folders = 1 << 3,
  };
  Q_DECLARE_FLAGS(Kinds, Kind)

  // An open panel (one or more existing items) and a save panel (one new or
  // existing project package; the ".vimmerly" extension is added).
  static QVSOpenPanel* openPanel(QWidget* parent);
  static QVSOpenPanel* savePanel(QWidget* parent);

  // Enters a typed folder: true when `typed` (a name in the shown folder, an
  // absolute path or one starting with "~") names a plain folder.
  bool enterTypedFolder(const QString& typed);

  void setAllowedKinds(Kinds kinds);
  Kinds allowedKinds() const { return kinds_; }
  void setAllowsMultipleSelection(bool on);
  // Extra name patterns (without the project's) shown for images and audio.
  void setImagePatterns(const QStringList& patterns) { imagePatterns_ = patterns; applyFilters(); }
  void setAudioPatterns(const QStringList& patterns) { audioPatterns_ = patterns; applyFilters(); }

  bool isSavePanel() const { return save_; }
  QStringList chosenPaths() const { return chosen_; }

  static bool isPackage(const QString& path);
  // The name of the filter for these kinds: what it holds, nothing more.
  static QString filterLabel(Kinds kinds);

  // Chooses path as if the user had selected it and confirmed (tests).
  void chooseForTesting(const QStringList& paths);

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QVSOpenPanel(QWidget* parent, bool save);
  void applyFilters();
  void onDirectoryEntered(const QString& dir);
  QStringList selectionFromView() const;
  // The one item selected in the view shown (not typed), or empty.
  QString selectedInView() const;
  // The plain folder a save panel's button enters instead of saving: the
  // one the name field names, or, when an item was clicked in the list
  // after the last typing, the one selected there.
  QString folderToEnter() const;
  // A typed name or path ("~" is the home folder) as an absolute path.
  QString typedPath(QString text) const;
  // The path when it is a plain folder (not a project package), or empty.
  static QString plainFolder(const QString& path);
  // The plain folder a typed name or path names, or empty (a quoted name
  // is a file's).
  QString typedFolder(const QString& typed) const;
  // Where a save panel saves: the name field's text as one name, with the
  // extension; empty when nothing is named.
  QString savePath() const;
  void finishWith(const QStringList& paths);

  bool save_ = false;
  bool multiple_ = false;
  Kinds kinds_ = Projects;
  QStringList imagePatterns_;
  QStringList audioPatterns_;
  QStringList chosen_;
  bool finishing_ = false;
  bool namedInList_ = false;  // a save panel: clicked in the list after the last typing
  bool choosingForTesting_ = false;
  QPointer<QPushButton> acceptButton_;  // a save panel's; an open panel's once shown
  QString acceptLabel_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QVSOpenPanel::Kinds)
