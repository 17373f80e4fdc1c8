#pragma once
// The preferences window: the folder movies are saved to. The folder is
// stored as a bookmark under the user default "destinationURL" whenever the
// user picks another one; opening the window stores nothing.
//
// A folder the user picks is looked at first, off the main thread: one inside
// a project package (or the package itself) would fill the project with
// movies and imported copies, and one that nothing can be written to would
// make every movie fail. Either is refused with a sheet that says why; the
// previous folder stays.
#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;
class QVSPreferencesDelegate;

class QVSPreferencesWindowController : public QObject {
  Q_OBJECT

 public:
  explicit QVSPreferencesWindowController(QVSPreferencesDelegate* delegate, QObject* parent = nullptr);
  ~QVSPreferencesWindowController() override;

  // The window, made and set up on first access.
  QWidget* window();

  QString saveURL() const { return saveURL_; }
  // A new folder: shown and stored. When no bookmark can be made of it, the
  // default save folder is tried once; when that fails too, the previous
  // folder stays and a log line says why.
  void setSaveURL(const QString& folder);

  // The path control: shows the folder; its button opens a folder panel.
  QLineEdit* pathControl() const { return pathControl_; }
  QPushButton* chooseButton() const { return chooseButton_; }
  // The action of the folder panel once a folder is picked: looked at off
  // the main thread, then stored (setSaveURL) or refused with a sheet.
  void _pathControlChangePath(const QString& folder);

  // Why a folder cannot hold the movies, in the user's words (the sheet's
  // informative text); empty when it can. Reads the disk: any thread.
  static QString reasonFolderCannotBeUsed(const QString& folder);

  // The sheet of the last refused folder while it is shown.
  QWidget* refusalSheet() const;

 signals:
  // A picked folder was looked at: stored, or refused with a sheet.
  void chosenFolderHandled(const QString& folder, bool stored);

 private:
  void windowDidLoad();
  void windowWillClose();
  bool storeBookmark(const QString& folder);

  QVSPreferencesDelegate* delegate_;  // not owned
  QPointer<QWidget> window_;
  QLineEdit* pathControl_ = nullptr;
  QPushButton* chooseButton_ = nullptr;
  QString saveURL_;
  quint64 pickCount_ = 0;  // only the newest pick is answered
  QPointer<QWidget> refusalSheet_;
};
