#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTranslator>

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

// Loads and installs the built English translation.
inline bool installEnglish(QTranslator& translator) {
    const QString qm = qEnvironmentVariable("VKD_BINARY_DIR") + QStringLiteral("/translations/en.qm");
    return translator.load(qm) && QCoreApplication::installTranslator(&translator);
}

// The labels and buttons of `root` whose text does not fit them, as "name: text".
inline QStringList textsTooNarrow(QWidget* root) {
    QStringList found;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty() &&
            label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
            found << label->objectName() + QStringLiteral(": ") + label->text();
    // The buttons' style leaves 2 px of border and 4 px of padding at each side.
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->fontMetrics().horizontalAdvance(button->text()) > button->width() - 12)
            found << button->objectName() + QStringLiteral(": ") + button->text();
    return found;
}

} // namespace AdjustFixtures
