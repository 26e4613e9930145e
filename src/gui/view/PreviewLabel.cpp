/*
 * Paints a label's pixmap from a copy stretched beforehand for as long as that copy still matches
 * the label, and otherwise leaves the painting to QLabel.
 */
#include "PreviewLabel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

QImage PreviewLabel::stretched(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty())
        return {};
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void PreviewLabel::setPreview(const QPixmap& pixmap, const QImage& fitted) {
    setPixmap(pixmap);
    // The key ties the copy to this pixmap: after a plain setPixmap() with another one the keys
    // differ and the old copy is not painted.
    m_pixmapKey = pixmap.cacheKey();
    m_fitted = fitted.isNull() ? QPixmap() : QPixmap::fromImage(fitted);
}

QRect PreviewLabel::pixmapArea() const {
    QRect area = contentsRect();
    area.adjust(margin(), margin(), -margin(), -margin());
    return area;
}

bool PreviewLabel::paintsFittedCopy() const {
    // Only the pixmap the copy was made for, at the size it was made for.
    const QPixmap shown = pixmap();
    return !m_fitted.isNull() && !shown.isNull() && shown.cacheKey() == m_pixmapKey && hasScaledContents() &&
           isEnabled() && m_fitted.size() == pixmapArea().size() * devicePixelRatio();
}

void PreviewLabel::paintEvent(QPaintEvent* event) {
    if (!paintsFittedCopy()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QPixmap fitted = m_fitted;
    // The copy is held in device pixels; with the ratio set, 522 x 740 pixels at ratio 2 cover 261
    // x 370.
    fitted.setDevicePixelRatio(devicePixelRatio());
    style()->drawItemPixmap(&painter, pixmapArea(),
                            int(QStyle::visualAlignment(layoutDirection(), alignment())), fitted);
}
