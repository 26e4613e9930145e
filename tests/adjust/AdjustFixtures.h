#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QString>

// Image files for the adjustment dialog and the deskew window, written with Qt's own writers.
namespace AdjustFixtures {

// A picture of one row holding the given colours.
inline QImage rowImage(const QList<QColor>& colours) {
    QImage image(int(colours.size()), 1, QImage::Format_RGB888);
    for (int x = 0; x < colours.size(); ++x)
        image.setPixelColor(x, 0, colours[x]);
    return image;
}

// A picture of w x h grey pixels of value `grey`, with the listed points set to other greys.
inline QImage greyImage(int w, int h, int grey, const QList<QPair<QPoint, int>>& points = {}) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(grey, grey, grey));
    for (const auto& point : points)
        image.setPixelColor(point.first, QColor(point.second, point.second, point.second));
    return image;
}

inline QString writeImage(const QString& folder, const QString& name, const QImage& image) {
    const QString path = folder + QLatin1Char('/') + name;
    if (!image.save(path))
        return {};
    return path;
}

} // namespace AdjustFixtures
