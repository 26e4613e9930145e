#pragma once

#include "editing/PageWorkRequest.h"

#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>

// What the page worker gives back for one request.
struct PageWorkResult {
    enum class Outcome {
        Done,
        // Nothing to do: an area outside the page (crop and wipe), a split line at the edge of the page.
        Unchanged,
        // It could not be done; `error` says why and nothing was changed.
        Failed,
        // Save only: the edit's file is gone; `image` is the page file as it is.
        EditGone,
    };

    // The number the worker gave the request.
    quint64 ticket = 0;
    PageWorkRequest request;
    Outcome outcome = Outcome::Failed;
    QString error;

    // The file written: the new edit-cache file, the page file saved, split or merged into.
    QString file;
    // A split's new page.
    QString newPage;
    // The image to show (Open, Show, the edits, Save when the edit is gone, Split: the part that stays,
    // Merge: the joined page), its depth in bits per pixel (1 for line art; a decoded colour page may say 32
    // for 24) and its size.
    QImage image;
    int depth = 0;
    QSize size;
    // What the page loader said of the page opened or shown: why it cannot be read, or that it is cut short
    // and shown as far as it goes.
    QString notice;
    // The size in bytes of the file shown or written.
    qint64 fileSize = 0;
    // Thumbnails for the page list, made from memory: of `file`, and of a split's new page.
    QImage thumbnail;
    QImage newPageThumbnail;

    bool done() const { return outcome == Outcome::Done; }
};

Q_DECLARE_METATYPE(PageWorkResult)
