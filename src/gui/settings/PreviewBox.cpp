#include "PreviewBox.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <cstdlib>

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent), m_pixmap(1, 1) {
    m_pixmap.fill(QColor(245, 245, 245));
}

bool PreviewBox::setImage(QImage& image) {
    if (image.isNull())
        return false;
    m_scale = double(inc) * 210.0 / image.width();
    m_image = image.copy();
    // Smoothed once for the display scale, then drawn with a fast transformation at every paint.
    const QSize scaled(int(std::lround(m_image.width() * m_scale)),
                       int(std::lround(m_image.height() * m_scale)));
    m_pixmap =
        QPixmap::fromImage(m_image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .scaled(m_image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_allarea = QRect(0, 0, int(m_image.width() * m_scale), int(m_image.height() * m_scale));
    setMode(m_mode);
    return true;
}

void PreviewBox::setMoveRect(double x_mm, double y_mm) {
    if (m_currentState != prefinishselectArea)
        return;
    const QRect current = rectOf(m_startPos, m_endPos);
    QPoint d(int(inc * x_mm) - current.left(), int(inc * y_mm) - current.top());
    const int w = m_allarea.width(), h = m_allarea.height();
    if (current.left() + d.x() < 0)
        d.setX(-current.left());
    if (current.top() + d.y() < 0)
        d.setY(-current.top());
    if (current.right() + d.x() > w - 1)
        d.setX(w - 1 - current.right());
    if (current.bottom() + d.y() > h - 1)
        d.setY(h - 1 - current.bottom());
    m_startPos += d;
    m_endPos += d;
    update();
}

void PreviewBox::setSelectedRect(double w_mm, double h_mm) {
    if (m_currentState != prefinishselectArea)
        return;
    m_endPos = m_startPos + QPoint(int(inc * w_mm), int(inc * h_mm));
    update();
}

void PreviewBox::clearpaint() {
    m_pixmap.fill(QColor(216, 216, 216));
    update();
}

void PreviewBox::zoomout() {
    m_scale = m_scale / 1.25;
    update();
}
void PreviewBox::zoomin() {
    m_scale = m_scale * 1.25;
    update();
}
void PreviewBox::setScale(int percent) {
    if (percent > 0)
        m_scale = percent / 100.0;
    update();
}
void PreviewBox::setautosize() {
    if (!m_image.isNull())
        m_scale = double(inc) * 210.0 / m_image.width();
    update();
}
void PreviewBox::setMode(int mode) {
    m_mode = mode;
    update();
}
void PreviewBox::setBackground(QBrush brush) {
    m_background = brush;
}

QPoint PreviewBox::bounded(QPoint p) const {
    return QPoint(qBound(0, p.x(), m_allarea.width()), qBound(0, p.y(), m_allarea.height()));
}

// b is the corner just outside the rectangle; a zero extent becomes 1.
QRect PreviewBox::rectOf(QPoint a, QPoint b) const {
    b = QPoint(qMax(0, b.x()), qMax(0, b.y()));
    const int left = a.x() < b.x() ? a.x() : b.x();
    const int top = a.y() < b.y() ? a.y() : b.y();
    int width = std::abs(a.x() - b.x());
    int height = std::abs(a.y() - b.y());
    return QRect(left, top, width == 0 ? 1 : width, height == 0 ? 1 : height);
}

void PreviewBox::reset() {
    m_currentState = preinitArea;
    m_startPos = m_endPos = QPoint();
    m_currentSelectRect = QRect();
    setCursor(Qt::ArrowCursor);
    update();
}

void PreviewBox::mousePressEvent(QMouseEvent* event) {
    const QPoint e = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_scale != 0 && m_currentState == preinitArea) {
        m_startPos = m_endPos = e;
        m_currentState = prebeginselectArea;
    } else if (event->button() == Qt::RightButton) {
        reset();
    }
    QWidget::mousePressEvent(event);
}

void PreviewBox::mouseMoveEvent(QMouseEvent* event) {
    if (m_currentState == prebeginselectArea) {
        m_endPos = bounded(event->position().toPoint());
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void PreviewBox::mouseReleaseEvent(QMouseEvent* event) {
    if (m_currentState == prebeginselectArea) {
        m_endPos = bounded(event->position().toPoint());
        m_currentState = prefinishselectArea;
        update();
    }
    if (event->button() == Qt::RightButton)
        reset();
    QWidget::mouseReleaseEvent(event);
}

void PreviewBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_scale > 0)
        painter.drawPixmap(QRect(0, 0, int(m_pixmap.width() * m_scale), int(m_pixmap.height() * m_scale)),
                           m_pixmap);
    else
        painter.drawPixmap(0, 0, m_pixmap);
    if (m_currentState == preinitArea)
        return;
    m_currentSelectRect = rectOf(m_startPos, m_endPos);
    painter.drawRect(m_currentSelectRect);
    const QRect r = m_currentSelectRect;
    const QPoint points[] = {r.topLeft(),
                             r.topRight(),
                             r.bottomLeft(),
                             r.bottomRight(),
                             QPoint(r.left(), (r.top() + r.bottom()) / 2),
                             QPoint((r.left() + r.right()) / 2, r.top()),
                             QPoint(r.right(), (r.top() + r.bottom()) / 2),
                             QPoint((r.left() + r.right()) / 2, r.bottom())};
    for (const QPoint& p : points)
        painter.fillRect(QRect(p.x() - 3, p.y() - 3, 6, 6), QColor(0, 174, 255));
    emit selected(m_currentSelectRect, inc);
}
