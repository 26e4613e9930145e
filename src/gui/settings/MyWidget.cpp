/*
 * Draws a light grey rectangle along the widget's bounds, using its current size at every paint.
 */
#include "MyWidget.h"

#include <QPainter>
#include <QPen>

MyWidget::MyWidget(QWidget* parent) : QWidget(parent) {}

void MyWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(216, 216, 216), 2));
    painter.drawRect(0, 0, width(), height());
}
