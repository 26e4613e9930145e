#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <vector>

// A page reduced by area averaging: each pixel of the reduced page is the mean of the part of the page it
// covers (the look of a smooth whole-page reduction), but any rectangle of the reduced page can be computed
// on its own, so the page view reduces only what it shows.
//
// For strong reductions the page is first halved, repeatedly: each pixel of a halved copy is the mean of 2 x
// 2 pixels of the one above. A reduction reads the smallest copy that still has at least two pixels per
// reduced pixel each way, so its cost follows the size of what is shown, not the size of the page. The copies
// are made when first needed and kept until the page changes.
class PageReduction {
public:
    // The page, as a 32-bit image (RGB32 or premultiplied ARGB32; other formats are converted). The page's
    // pixels are shared, not copied.
    void setPage(const QImage& page);
    void clear();
    // Lets go of the page and its copies as clear() does, and hands them over, to be freed elsewhere.
    std::vector<QImage> take();
    const QImage& page() const { return m_page; }

    // The rectangles `areas` (in reduced pixels, each within the reduced page) of the page reduced to `size`
    // (each side from 1 to the page's), computed on several cores. An empty image for an area outside.
    QList<QImage> reduced(QSize size, const QList<QRect>& areas);

    // Which copy a reduction of `page` to `size` reads: 0 the page itself, k the copy halved k times.
    static int copyFor(QSize page, QSize size);
    // How many halved copies are held.
    int halvedCopies() const { return int(m_halved.size()); }

private:
    // The copy halved k times (k >= 1), made (with the ones above it) when first asked for.
    const QImage& halvedCopy(int k);

    QImage m_page;
    std::vector<QImage> m_halved; // m_halved[k - 1] is halved k times
};
