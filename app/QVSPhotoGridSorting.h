#pragma once
// The orders and filters of the photo grid's sort commands.
//
// The comparisons need not be a consistent order: photos without a date or a
// title compare the same as every other photo, and the random comparison is
// a coin toss. So nothing here hands them to std::sort (which may run out of
// its range for such a comparison): mergeSort() stays in range and ends
// whatever a comparison answers, and the random order is a Fisher-Yates
// shuffle.
//
// Threads: the sorts and filters work on the list they are given, on the
// calling thread. computeMissingColors() uses every core; see there.
#include <QDateTime>
#include <QList>
#include <atomic>
#include <functional>
#include <random>

#include "model/QVSColorCategory.h"
#include "model/QVSImageCategory.h"
#include "model/QVSPhoto.h"

namespace QVSPhotoGridSorting {

using Comparison = std::function<QVSComparisonResult(const QVSPhotoPtr&, const QVSPhotoPtr&)>;

// Case-insensitive, runs of digits by their value ("IMG_2" before
// "IMG_10"); the same when either title is empty.
QVSComparisonResult compareTitles(const QVSPhotoPtr& a, const QVSPhotoPtr& b);
// The earlier capture date first; the same when either date is absent;
// equal dates fall back to the titles.
QVSComparisonResult compareDates(const QVSPhotoPtr& a, const QVSPhotoPtr& b);
// By average colour: hue, then saturation, then brightness.
QVSComparisonResult compareColors(const QVSPhotoPtr& a, const QVSPhotoPtr& b);

// A stable merge sort that only ever reads and writes inside the list, and
// ends after O(n log n) comparisons whatever they answer.
void mergeSort(QList<QVSPhotoPtr>& photos, const Comparison& compare);

// Fisher-Yates: every order equally likely.
void shuffle(QList<QVSPhotoPtr>& photos, std::mt19937_64& generator);
void shuffle(QList<QVSPhotoPtr>& photos);

void sortByDate(QList<QVSPhotoPtr>& photos);
void sortByTitle(QList<QVSPhotoPtr>& photos);
// Every photo must have its colour (computeMissingColors()).
void sortByColor(QList<QVSPhotoPtr>& photos);

// Filters: the indexes to select, ascending.
// The photos of least area (width x height); the first photo of least area
// sets the reference, every photo of exactly that area is taken.
QList<int> smallestPhotoIndexes(const QList<QVSPhotoPtr>& photos);
QList<int> portraitIndexes(const QList<QVSPhotoPtr>& photos);   // taller than wide
QList<int> landscapeIndexes(const QList<QVSPhotoPtr>& photos);  // wider than tall

// When the photo was taken: the EXIF date of the file, else the file's
// creation time (its modification time where the file system keeps no
// birth time). Invalid for a file that does not exist. Any thread.
QDateTime dateOfExifOrCreationDate(const QString& path);

// What the colour search may hold at once for the pictures it decodes, all
// workers together: the same whatever the photos' sizes or the number of
// cores, so damaged or huge photos cannot take the machine's memory.
constexpr qint64 kColorSearchMemory = QVSImageCategory::kAverageColorDecodeMemory;

// Gives every photo without an average colour its colour, on all cores,
// the decodes holding at most kColorSearchMemory together (a worker waits
// for the memory its photo needs). Each colour is QVSImageCategory's
// average over a thumbnail of kAverageColorThumbnailSize, decoded within
// that memory or not at all: never again at full size when the thumbnail
// fails (a damaged photo fails there as well, after taking its whole
// picture's memory). A photo whose colour cannot be found that way (no
// picture, damaged, or a decode larger than the whole memory) gets black,
// as an unreadable photo does, so it takes part in the order and is not
// read again next time.
// Photos that have a colour are skipped without a report. cancelled is
// polled before each photo and while a photo waits for the memory to decode
// it (the search's or that of every decode, which the grid's thumbnails
// share): a photo stopped there gets no colour, and the search ends; progress(photo) is called on the worker thread
// right after that photo got its colour (several workers may call it at
// once). Returns the number of colours computed; blocks until every worker
// ended. `peakMemory`, when given, is set to the most memory the decodes
// held at once, as their headers told it.
int computeMissingColors(const QList<QVSPhotoPtr>& photos, const std::atomic<bool>& cancelled,
                         const std::function<void(const QVSPhotoPtr&)>& progress, qint64* peakMemory = nullptr);

}  // namespace QVSPhotoGridSorting
