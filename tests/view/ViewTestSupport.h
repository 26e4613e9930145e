#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

// Pages and mouse input for the page-view tests.
namespace ViewTestSupport {

// A page whose left half is red and right half blue.
inline QImage halvesPage(QSize size) {
    QImage page(size, QImage::Format_RGB32);
    page.fill(QColor(0, 0, 255));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            page.setPixel(x, y, qRgb(255, 0, 0));
    return page;
}

inline QImage solidPage(QSize size, QColor colour) {
    QImage page(size, QImage::Format_RGB32);
    page.fill(colour);
    return page;
}

// Black and white squares of one pixel.
inline QImage checkerboard(QSize size) {
    QImage page(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            page.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return page;
}

// A page as scans look: grey-blue paper shading from left to right and top to bottom, dark strokes of
// several widths, a fine checkerboard and a flat block. Odd sides, not square.
inline QImage scanLikePage(QSize size = QSize(601, 437)) {
    QImage page(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            QRgb pixel = qRgb(180 + 60 * x / size.width(), 170 + 70 * y / size.height(), 200);
            if ((y % 23) < 9 && (x % 17) < 2 + (y % 3))
                pixel = qRgb(25, 30, 35);
            if (x > size.width() / 2 && y > size.height() / 2)
                pixel = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            if (x < size.width() / 4 && y > 3 * size.height() / 4)
                pixel = qRgb(40, 120, 220);
            page.setPixel(x, y, pixel);
        }
    return page;
}

// A mouse event as the window system delivers it, sent through the event filters of `target`.
inline void sendMouse(QWidget* target, QEvent::Type type, QPoint position, Qt::MouseButton button,
                      Qt::MouseButtons buttons, QPoint global = QPoint(-1, -1)) {
    if (global == QPoint(-1, -1))
        global = target->mapToGlobal(position);
    QMouseEvent event(type, QPointF(position), QPointF(global), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Press at `from`, move through `path` with the button held, release at the last point.
inline void drag(QWidget* target, QPoint from, const QList<QPoint>& path,
                 Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(target, QEvent::MouseButtonPress, from, button, button);
    for (const QPoint& point : path)
        sendMouse(target, QEvent::MouseMove, point, Qt::NoButton, button);
    sendMouse(target, QEvent::MouseButtonRelease, path.isEmpty() ? from : path.last(), button, Qt::NoButton);
}

} // namespace ViewTestSupport
