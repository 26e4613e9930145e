#pragma once

#include "common/FixedPaths.h"

#include <QString>

// The edit cache: the folder that holds the results of page edits as numbered files cache_0.bmp,
// cache_1.bmp, ... (no leading zeros). Every edit takes the first number whose file does not exist yet.
class EditCache {
public:
    // The cache in `folder` (by default the user's edit-cache folder).
    explicit EditCache(const QString& folder = FixedPaths::editCacheFolder());

    const QString& folder() const { return m_folder; }

    // The printf format of this cache's file names for one decimal number: the folder, "/cache_%01d.bmp"
    // (a '%' of the folder's own text doubled, so it stays text). Creates the folder (mode 0775) when it is
    // missing; empty, with the reason in `error`, when the folder cannot be created, is not a folder or is a
    // link.
    QString fileFormat(QString* error = nullptr) const;

    // The path of the first free cache_<n>.bmp, n = 0, 1, 2, ... formatted into fileFormat(); a name taken
    // by anything, a dangling link included, is not free. Empty, with the reason in `error`, when there is
    // no usable folder (see fileFormat()).
    QString nextFreeFile(QString* error = nullptr) const;

    // Removes this cache's own files: the entries of the folder named cache_<digits>.bmp that are files
    // (an entry that is a link is removed itself, its target never touched), then the folder when nothing
    // else is left in it. Nothing else is removed, no link is followed and no sub-folder entered; a folder
    // that is a link is left alone. True when the folder is gone or holds none of its files any more;
    // false, with the reason in `error`, when something could not be removed.
    bool clear(QString* error = nullptr) const;

    // Whether `name` (a bare file name) has the form of a cache file.
    static bool isCacheFileName(const QString& name);
    // The name of cache file n.
    static QString fileName(int n);

private:
    QString m_folder;
};

// The edit-cache rule under its old names.

// Sets `format` to the printf format of the user's edit-cache file names (see EditCache::fileFormat()),
// creating the folder when needed. False, with an empty format, when there is no usable folder.
bool GetCacheFormat(QString& format);

// Empties the edit cache `dir` as EditCache::clear() does (its own cache files, then the folder once it is
// empty; no link followed). 0 when nothing of the cache is left or the path does not exist; -1, with "get
// directory stat error" and the system's reason on the error output, when the path cannot be examined or a
// file cannot be removed. What the cache does not own is left where it is; an entry named like a cache file
// that is neither a file nor a link, and a path that is not a folder, get "unknow file type!".
int remove_dir(const char* dir);
