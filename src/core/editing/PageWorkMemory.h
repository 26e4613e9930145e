#pragma once

#include "imaging/FreeImageBitmap.h"

#include <QImage>
#include <QString>

#include <vector>

#include <sys/types.h>

// What the page worker keeps of the files it has just written, so that no step decodes a file it wrote a
// moment ago: the bitmap of the latest edit-cache file (the next edit, Save and redo start from it), and the
// image of a page file it wrote, for the one opening of that page that follows.
// Each is used only while its file is unchanged on disk (same file, size and modification time).
class PageWorkMemory {
public:
    // `file` was just written, losslessly, from `bitmap`.
    void hold(const QString& file, FreeImageBitmap bitmap);
    // The held bitmap while it is `file`'s content, else nullptr; it stays held.
    FIBITMAP* held(const QString& file);
    // The same, given away.
    FreeImageBitmap takeHeld(const QString& file);

    // `image` shows `file`, which was just written (depth: the file's bits per pixel).
    void keepShown(const QString& file, const QImage& image, int depth);
    // The kept image when it is `file`'s and the file is unchanged; it is given away either way.
    QImage takeShown(const QString& file, int* depth);

    void forget();

    // A bitmap the work no longer needs, let go only after its result has been handed over (freeing a
    // 1200-dpi page takes tens of milliseconds).
    void discardLater(FreeImageBitmap bitmap);
    void discardNow();

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        long long seconds = 0;
        long nanoseconds = 0;
        bool operator==(const Identity& other) const;
    };
    static Identity identityOf(const QString& file);

    QString m_heldFile;
    Identity m_heldIdentity;
    FreeImageBitmap m_held;

    QString m_shownFile;
    Identity m_shownIdentity;
    QImage m_shown;
    int m_shownDepth = 0;

    std::vector<FreeImageBitmap> m_discarded;
};
