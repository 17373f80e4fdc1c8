#pragma once
// The desktop's applications, through GIO's GAppInfo: which installed
// applications can open a file. Safe from any thread.
#include <QString>
#include <QStringList>

namespace platform {

struct ApplicationEntry {
  QString desktopFile;  // absolute path of the .desktop file: what stands for the application
  QString id;           // desktop file ID, "org.gnome.eog.desktop"
  QString name;         // display name
  QString executable;   // the program it runs, as written in the entry
};

// The applications registered for the file's content type (GIO's
// recommended and fallback ones), leaving out entries whose desktop file
// cannot be read or whose program cannot be found. Empty when the file does
// not exist or nothing can open it.
[[nodiscard]] QList<ApplicationEntry> applicationsForOpeningFile(const QString& path);

}  // namespace platform
