#include "SplitMerge.h"

#include "imaging/CheckedImageFile.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MaxSplitNumber = 99999;

void keepResolution(FIBITMAP* from, FIBITMAP* to) {
    FreeImage_SetDotsPerMeterX(to, FreeImage_GetDotsPerMeterX(from));
    FreeImage_SetDotsPerMeterY(to, FreeImage_GetDotsPerMeterY(from));
}

// Copies a 24-bit image into a larger 24-bit one with its top-left pixel at image position (left, top).
void paste(FIBITMAP* into, FIBITMAP* from, int left, int top) {
    const int intoHeight = int(FreeImage_GetHeight(into));
    const int width = int(FreeImage_GetWidth(from));
    const int height = int(FreeImage_GetHeight(from));
    for (int row = 0; row < height; ++row) {
        const BYTE* source = FreeImage_GetScanLine(from, unsigned(height - 1 - row));
        BYTE* target = FreeImage_GetScanLine(into, unsigned(intoHeight - 1 - (top + row)));
        std::memcpy(target + 3 * left, source, size_t(3) * size_t(width));
    }
}

} // namespace

namespace SplitMerge {

bool leavesTwoParts(int width, int height, int pos, int direction) {
    if (direction == SplitHorizontal)
        return pos > 0 && pos < height;
    if (direction == SplitVertical)
        return pos > 0 && pos < width;
    return false;
}

bool split(FIBITMAP* page, int pos, int direction, FreeImageBitmap* first, FreeImageBitmap* second) {
    first->reset();
    second->reset();
    if (!page)
        return false;
    const int width = int(FreeImage_GetWidth(page));
    const int height = int(FreeImage_GetHeight(page));
    if (!leavesTwoParts(width, height, pos, direction))
        return false;
    // The library's copy keeps the depth and the palette; its rectangle runs from the top-left corner,
    // right and bottom excluded.
    if (direction == SplitHorizontal) {
        first->reset(FreeImage_Copy(page, 0, 0, width, pos));
        second->reset(FreeImage_Copy(page, 0, pos, width, height));
    } else {
        first->reset(FreeImage_Copy(page, 0, 0, pos, height));
        second->reset(FreeImage_Copy(page, pos, 0, width, height));
    }
    if (!*first || !*second) {
        first->reset();
        second->reset();
        return false;
    }
    keepResolution(page, first->get());
    keepResolution(page, second->get());
    return true;
}

FreeImageBitmap merged(FIBITMAP* first, FIBITMAP* second, int layout, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return FreeImageBitmap();
    };
    if (!first || !second || (layout != MergeSideBySide && layout != MergeOneAboveTheOther))
        return fail(QStringLiteral("there is nothing to combine"));
    const bool sideBySide = layout == MergeSideBySide;
    // The size of the result comes first, in 64 bits: nothing is converted for a result beyond the bounds.
    const qint64 w1 = FreeImage_GetWidth(first), h1 = FreeImage_GetHeight(first);
    const qint64 w2 = FreeImage_GetWidth(second), h2 = FreeImage_GetHeight(second);
    const qint64 width = sideBySide ? w1 + w2 : std::max(w1, w2);
    const qint64 height = sideBySide ? std::max(h1, h2) : h1 + h2;
    if (!CheckedImageFile::withinBounds(width, height, 24))
        return fail(CheckedImageFile::beyondBounds(QStringLiteral("the combined page"), width, height,
                                                   CheckedImageFile::decodedBytes(width, height, 24)));
    const FreeImageBitmap a(FreeImage_ConvertTo24Bits(first));
    const FreeImageBitmap b(FreeImage_ConvertTo24Bits(second));
    if (!a || !b)
        return fail(QStringLiteral("not enough memory"));
    FreeImageBitmap result(FreeImage_Allocate(int(width), int(height), 24));
    if (!result)
        return fail(QStringLiteral("not enough memory"));
    std::memset(FreeImage_GetBits(result.get()), 255,
                size_t(FreeImage_GetPitch(result.get())) * size_t(height));
    if (sideBySide) {
        // The shorter page has floor(d/2) white rows below it and the rest above it.
        const int d = int(std::abs(h1 - h2));
        paste(result.get(), a.get(), 0, h1 < h2 ? d - d / 2 : 0);
        paste(result.get(), b.get(), int(w1), h2 < h1 ? d - d / 2 : 0);
    } else {
        // The narrower page has floor(d/2) white columns left of it and the rest right of it.
        const int d = int(std::abs(w1 - w2));
        paste(result.get(), a.get(), w1 < w2 ? d / 2 : 0, 0);
        paste(result.get(), b.get(), w2 < w1 ? d / 2 : 0, int(h1));
    }
    keepResolution(first, result.get());
    return result;
}

QString newPageFileName(const QString& pageFile) {
    const QFileInfo info(pageFile);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the file's own name is cut: a dot in a folder's name never is.
    const QString stem = pageFile.left(pageFile.size() - name.size() + (dot > 0 ? dot : name.size()));
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int k = 1; k <= MaxSplitNumber; ++k) {
        const QString candidate = stem + QString::asprintf("-%03d", k) + extension;
        const QFileInfo taken(candidate);
        if (!taken.exists() && !taken.isSymLink())
            return candidate;
    }
    return {};
}

} // namespace SplitMerge
