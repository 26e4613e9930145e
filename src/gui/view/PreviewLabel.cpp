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
    m_pixmapKey = pixmap.cacheKey();
    m_fitted = fitted.isNull() ? QPixmap() : QPixmap::fromImage(fitted);
}

void PreviewLabel::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatio();
    QRect area = contentsRect();
    area.adjust(margin(), margin(), -margin(), -margin());
    // Only the pixmap the copy was made for, at the size it was made for; anything else as a label does.
    const QPixmap shown = pixmap();
    if (m_fitted.isNull() || shown.isNull() || shown.cacheKey() != m_pixmapKey || !hasScaledContents() ||
        !isEnabled() || m_fitted.size() != area.size() * ratio) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QPixmap fitted = m_fitted;
    fitted.setDevicePixelRatio(ratio);
    style()->drawItemPixmap(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())),
                            fitted);
}
