/*
 * Spares a second decoding of a page by keeping its bitmap, or its display image, between two
 * pieces of page work. Each is stored with the path and the file's lstat identity, and is given
 * out only while both still match. A bitmap can be borrowed or taken away, while a display image
 * serves one request.
 */
#include "PageWorkMemory.h"

#include <QFile>

#include <sys/stat.h>

bool PageWorkMemory::Identity::operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size && seconds == other.seconds &&
           nanoseconds == other.nanoseconds;
}

PageWorkMemory::Identity PageWorkMemory::identityOf(const QString& file) {
    Identity identity;
    struct stat status {};
    if (file.isEmpty() || ::lstat(QFile::encodeName(file).constData(), &status) != 0 ||
        !S_ISREG(status.st_mode))
        return identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.seconds = status.st_mtim.tv_sec;
    identity.nanoseconds = status.st_mtim.tv_nsec;
    return identity;
}

void PageWorkMemory::hold(const QString& file, FreeImageBitmap bitmap) {
    m_held = std::move(bitmap);
    m_heldFile = file;
    m_heldIdentity = identityOf(file);
    // A negative size marks a file that could not be identified; two such identities could compare
    // equal, so nothing is kept for it.
    if (m_heldIdentity.size < 0)
        m_held.reset();
}

FIBITMAP* PageWorkMemory::held(const QString& file) {
    if (!m_held || file != m_heldFile)
        return nullptr;
    if (!(identityOf(file) == m_heldIdentity)) {
        m_held.reset();
        return nullptr;
    }
    // Still owned here: the pointer dies with the next hold() or forget().
    return m_held.get();
}

FreeImageBitmap PageWorkMemory::takeHeld(const QString& file) {
    if (!held(file))
        return {};
    // Ownership leaves, so the caller may change the pixels in place.
    m_heldFile.clear();
    return std::move(m_held);
}

void PageWorkMemory::keepShown(const QString& file, const QImage& image, int depth) {
    m_shown = image;
    m_shownFile = file;
    m_shownDepth = depth;
    m_shownIdentity = identityOf(file);
}

QImage PageWorkMemory::takeShown(const QString& file, int* depth) {
    QImage image;
    if (!m_shown.isNull() && file == m_shownFile && identityOf(file) == m_shownIdentity &&
        m_shownIdentity.size >= 0) {
        image = m_shown;
        if (depth)
            *depth = m_shownDepth;
    }
    // Dropped even when another file was asked for.
    m_shown = QImage();
    m_shownFile.clear();
    return image;
}

void PageWorkMemory::forget() {
    m_discarded.clear();
    m_held.reset();
    m_heldFile.clear();
    m_shown = QImage();
    m_shownFile.clear();
}

void PageWorkMemory::discardLater(FreeImageBitmap bitmap) {
    // Null arrives when the edit only borrowed the held bitmap.
    if (bitmap)
        m_discarded.push_back(std::move(bitmap));
}

void PageWorkMemory::discardNow() {
    m_discarded.clear();
}
