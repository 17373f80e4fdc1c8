#pragma once
// "Does this path lie inside that folder", the one rule every clean-up and
// every check of a package's own files goes by. Paths are compared after
// resolving links and "..", component by component: "/a/Trip.vimmerly2/x" is
// not inside "/a/Trip.vimmerly", and a link inside the folder that leads out
// of it leads out.
#include <QSet>
#include <QString>

namespace platform {

// The canonical path when something exists there; otherwise the cleaned
// absolute path with its deepest existing folder resolved, so that a file
// not written yet can be judged too. Empty for an empty path.
QString resolvedPath(const QString& path);

// Whether the folder itself counts as inside itself.
enum class FolderItself { Outside, Inside };

// True when `path` lies inside `folder`, both resolved first (resolvedPath).
// False when either is empty.
bool isInsideFolder(const QString& path, const QString& folder,
                    FolderItself itself = FolderItself::Outside);

// The same for two paths resolved already (absolute, clean, no links): the
// file system is not consulted, so an entry that is itself a link can be
// judged by its own name.
bool isResolvedPathInside(const QString& resolvedPath, const QString& resolvedFolder,
                          FolderItself itself = FolderItself::Outside);

// The names of the entries of a folder that hold one of paths or are one:
// the first name below the folder of each path that lies inside it (folder
// and paths resolved already, as above). One pass over the paths, so that
// whether an entry of a folder of thousands is in use is one look-up, not a
// walk through every path.
QSet<QString> namesOfEntriesHolding(const QString& resolvedFolder, const QStringList& resolvedPaths);

}  // namespace platform
