#pragma once
// Pictures stored in the ways whose readers once held them whole, written
// without ever being whole here: a BMP with its rows top-down (a negative
// height), a run-length BMP whose runs stop early, and an interlaced (Adam7)
// RGBA PNG.
#include <QSize>
#include <QString>

#include "tests/support/row_pictures.h"

namespace testenv {

// A 24-bit BMP stored top-down: its top eighth `bands.top`, the rest black
// (a hole in the file).
bool writeTopDownBmp(const QString& path, QSize size, TwoBands bands = {});
// An eight-bit run-length BMP whose header says `size` but whose runs stop
// after `rows` rows (each row's pixels in runs of one): a large file of runs
// that ends early.
bool writeCutRleBmp(const QString& path, QSize size, int rows);
// An interlaced RGBA PNG, its top half `bands.top` and the rest
// `bands.bottom`, half transparent (alpha 128); written pass by pass.
bool writeInterlacedPng(const QString& path, QSize size, TwoBands bands = {});

}  // namespace testenv
