#pragma once
// Where the Flickr client keeps what it can fetch again: answers, pages and
// small images. Everything lies under one root in the user's cache folder,
// so deleting it loses nothing that matters.
#include <QString>

namespace qvsflickr {

// $XDG_CACHE_HOME/qvsflickr/Caches (~/.cache/qvsflickr/Caches when unset),
// created with its intermediate folders on every call that finds it missing.
// No trailing slash. Safe from any thread.
QString cachesDirectory();

// The answers' folder for an account: cachesDirectory()/<safe user ID>, or
// cachesDirectory()/notAuth while no account is signed in (empty userID).
// Empty when userID cannot be made into a safe name part. Not created.
QString cacheFolderForAccount(const QString& root, const QString& userID);

// cachesDirectory()/Images: the records' small images. Not created.
QString imagesDirectory();

}  // namespace qvsflickr
