#pragma once
// The pictures of the import panel and its sources: the theme's icon of the
// same name when the theme has one, else a small drawing of our own.
//
// Main thread only (QIcon, QPixmap).
#include <QIcon>
#include <QPixmap>

namespace QVSImportContainerIcons {

QIcon flickrIcon();          // "import_flickr-icon"
QIcon instagramIcon();       // "import_instagram-icon"
QIcon albumIcon();           // "import_flickr_album"
QIcon importIcon();          // "import-buttonTemplate"
QIcon reloadIcon();          // the theme's "view-refresh"
QIcon hamburgerIcon();       // the theme's "open-menu"
// The marker beside the active source button: a small triangle pointing at
// the source view.
QPixmap selectionIndicator(int side);

}  // namespace QVSImportContainerIcons
