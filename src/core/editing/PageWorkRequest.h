#pragma once

#include <QMetaType>
#include <QRect>
#include <QString>

// One piece of work on page files for the page worker: what to do, with the files and what the user marked.
struct PageWorkRequest {
    enum class Kind {
        // Decode `file` to show it as the open page (depth, size and file size with it).
        Open,
        // Decode `file` to show it again (an undo or redo step).
        Show,
        // The edits: each reads `file` and writes its result as a new edit-cache file.
        Rotate,    // by `angle`: a multiple of 90 counter-clockwise exactly, any other clockwise
        Crop,      // to `area`
        WipeWhite, // paint `area` white
        ClearSide, // paint everything outside `area` white
        // Write `file` (the shown edit) over `pageFile` in the page file's format, then empty the cache.
        Save,
        // Split the page `file` (the open page, id `pageId`) at row or column `position` (`option` 1 or
        // 2), adding the second part as a new page after it.
        Split,
        // Join `file` and `otherFile` (`option` 1 side by side, 2 one above the other) over `file`.
        Merge,
        // Empty the edit cache: the edit it holds was dropped.
        ClearCache,
    };

    Kind kind = Kind::Open;
    QString file;
    QString pageFile;
    QString otherFile;
    int angle = 0;
    // Position and size of the area: width columns from x and height rows from y.
    QRect area;
    int position = 0;
    int option = 0;
    int pageId = 0;

    bool isEdit() const {
        return kind == Kind::Rotate || kind == Kind::Crop || kind == Kind::WipeWhite ||
               kind == Kind::ClearSide;
    }
};

Q_DECLARE_METATYPE(PageWorkRequest)
