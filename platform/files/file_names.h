#pragma once
// File names as the disk sees them: bytes, at most NAME_MAX of them (the
// file system's own limit, asked of the folder), UTF-8 by convention but not
// by rule. Qt reads names as UTF-8 text and cannot name a file whose name is
// not: it leaves such a file out of a folder's listing, and a path given as
// text reaches another file (each bad byte turned into U+FFFD). These
// helpers make names fit, and find the files Qt cannot open, so they can be
// reported instead of lost without a word.
//
// Threads: any.
#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// The longest name, in bytes, that the file system of folder takes (255 on
// most; less on some encrypted or network file systems). The folder must
// exist; 255 when it cannot be asked.
int maximumFileNameBytes(const QString& folder);

// The bytes a name takes on the disk.
int fileNameBytes(const QString& name);

// Whether name, put in folder, is within that file system's limit.
bool fileNameFits(const QString& folder, const QString& name);

// The longest start of text whose bytes on the disk are at most maxBytes,
// cut between whole characters (never inside a character that takes several
// bytes, nor between a letter and its accent).
QString textCutToBytes(const QString& text, int maxBytes);

// An entry of a folder whose name is not valid UTF-8: its path as Qt shows
// such a name (each bad byte a U+FFFD).
struct UndecodableEntry {
  QString path;
  bool isFolder = false;  // a folder (not through a link)
  friend bool operator<(const UndecodableEntry& a, const UndecodableEntry& b) { return a.path < b.path; }
};

// The entries of folder whose names are not valid UTF-8, in name order.
// Hidden ones (a leading ".") are left out unless asked for.
QList<UndecodableEntry> undecodableEntries(const QString& folder, bool includeHidden = false);

// Whether path names such an entry: nothing exists at path itself, but its
// folder holds a file whose name is not valid UTF-8 and reads as path's name.
bool namesUndecodableEntry(const QString& path);

// The same name may reach the disk in more than one spelling of its accents
// ("café" as one letter é, or as e and a combining accent): a copy through a
// file system or a sync client that normalises names turns one into the
// other, and the disk, comparing bytes, then holds another name. Names (and
// paths) compare as the same when their comparable forms (canonical
// composition, NFC) are equal.
QString comparableFileName(const QString& name);

// The entry path names: path itself when something is there (a link
// included); otherwise the one entry of its folder whose name compares as
// the same as path's (above); empty when there is none, or more than one.
QString entryNamedAlike(const QString& path);

}  // namespace platform
