/*
 * Draws a ruler with a top and a left scale into an off-screen image, which each paint then copies
 * to the widget. Nothing is painted until setMaxHeight gets a positive height, since that call
 * picks the tick spacing and draws the image.
 */
#include "PreView.h"

#include <QPainter>

PreView::PreView(QWidget* parent) : QWidget(parent), image(400, 600, QImage::Format_RGB32) {
    image.fill(Qt::white);
}

void PreView::setMaxHeight(float mm) {
    if (!(mm > 0))
        return;
    m_maxHeight = mm;
    // About 400 pixels for the whole height, rounded up to a multiple of 5 so the minor ticks are whole.
    int standard = int(8000.0f / mm);
    // For 297 mm, 8000 / 297 truncates to 26, which becomes 30: a long tick every 30 pixels and a
    // short one every 6.
    if (standard % 5 != 0)
        standard += 5 - standard % 5;
    m_standard = standard;
    m_setted = true;
    drawRuler();
    update();
}

void PreView::drawRuler() {
    const int s = m_standard;
    if (s <= 0)
        return;
    QPainter painter(&image);
    painter.drawRect(5, 5, m_winwidth - 10, m_winheight - 10);
    painter.drawLine(35, 30, 390, 30);
    painter.drawLine(35, 30, 35, 590);
    painter.drawText(25, 25, QStringLiteral("0"));
    painter.setPen(QPen(Qt::black, 1));
    // With a spacing of 30, i runs from 0 to 10 and the last long tick is at 35 + 11 * 30 = 365.
    // Every fifth one is labelled: 100, 200.
    for (int i = 0; i <= 390 / s - 3; ++i) {
        painter.drawLine(35 + (i + 1) * s, 30, 35 + (i + 1) * s, 22);
        for (int j = 0; j < 5; ++j)
            painter.drawLine(35 + i * s + (j + 1) * (s / 5), 30, 35 + i * s + (j + 1) * (s / 5), 26);
        if ((i + 1) % 5 == 0)
            painter.drawText(int(s * (i + 0.6) + 35), 20, QString::number(20 * (i + 1)));
    }
    for (int i = 0; i <= 590 / s - 3; ++i) {
        painter.drawLine(35, 30 + (i + 1) * s, 27, 30 + (i + 1) * s);
        for (int j = 0; j < 5; ++j)
            painter.drawLine(35, 30 + i * s + (j + 1) * (s / 5), 31, 30 + i * s + (j + 1) * (s / 5));
        if ((i + 1) % 5 == 0)
            painter.drawText(10, int(s * (i + 0.9) + 30), QString::number(20 * (i + 1)));
    }
}

void PreView::paintEvent(QPaintEvent*) {
    if (!m_setted)
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}
