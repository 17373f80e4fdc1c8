#pragma once
// The two-line caption some frames carry: which frames, its texts, and its
// picture for a frame size.
#include <QImage>
#include <QSize>
#include <QString>

class QPainter;

// Whether frame `index` of a `count`-photo movie carries the caption: the
// first, the last, and for 10 photos or more the nine around the middle.
bool frameHasCaption(int index, int count);

// The caption's two lines (the second is the service setting
// "VideoCreationCaptionSecondLine").
QString captionFirstLine();
QString captionSecondLine();

// Loads the caption font once; call before several threads draw captions.
void prepareCaptionFont();

// The first row of a frame of `frame` size that the caption may touch.
int captionTop(QSize frame);

// Draws the caption onto a frame of `frame` size. Draws nothing in a process
// without a QGuiApplication (Qt lays out text only there).
void drawCaption(QPainter& painter, QSize frame);

// The caption of a frame size alone, on a transparent premultiplied ARGB
// picture: the frame's bottom rows from *top down (every pixel the caption
// touches lies in them). Null without a QGuiApplication or when the frame is
// too small for a caption.
QImage captionOverlay(QSize frame, int* top);

// The same overlay, drawn once per frame size and caption text and then
// shared: a caption frame only blends it in, instead of laying out, filling
// and stroking the text again in every band it crosses. Thread-safe; the
// picture must not be written to.
QImage sharedCaptionOverlay(QSize frame, int* top);
// Lets the shared overlay go (12 MB at 2160p): a run calls it when it ends,
// so a service kept open between runs holds none.
void releaseSharedCaptionOverlay();
