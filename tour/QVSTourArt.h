#pragma once
// The pictures of the About window and the tour, drawn in code so that they
// stay sharp at any size and need no image files.
//
// The tour's pictures show the application as it looks here: its windows
// carry this desktop's title bar, drawn by the application's own style
// (title in the middle, window buttons at the right), and the buttons and
// menus inside them carry the texts of the string tables, so a picture
// names what its caption talks about.
#include <QList>
#include <QPixmap>
#include <QRectF>

namespace QVSTourArt {

// The application's mark: a strip of film over a sunset, in a rounded square.
QPixmap applicationIcon(int size);
// What a screen reader calls that mark ("Vimmerly icon").
QString applicationIconName();

// One picture per detail view of the tour, each showing what its caption says.
enum class Picture {
  PhotoGrid,      // photos in the grid, one dragged to a new place
  PhotoPreview,   // a chosen photo, shown large in the preview window beside the grid
  SortedGrid,     // the sort commands, and the grid in date order
  Soundtrack,     // the Soundtrack button and its list of songs, the length following the music
  MovieSettings,  // the Settings button and its popover: quality, seconds per photo
  FaceFraming,    // a wide photo, the movie's frame placed to keep the face in view
  FinishedMovie,  // the finished movie's window with its Share menu
};

QPixmap picture(Picture which, const QSize& size);

// Where the window drawn into `window` keeps its title bar, and the close
// button on it, as the application's style lays them out.
QRectF titleBarRect(const QRectF& window);
QRectF closeButtonRect(const QRectF& window);
// Where picture() draws its main window in a picture of that size.
QRectF mainWindowRect(Picture which, const QSize& size);

}  // namespace QVSTourArt
