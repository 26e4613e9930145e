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

    // The path of the first free cache_<n>.bmp, n = 0, 1, 2, ...; a name taken by anything, a dangling link
    // included, is not free. Creates the folder (mode 0775) when it is missing. Empty, with the reason in
    // `error`, when the folder cannot be created, is not a folder or is a link.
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
