#include "MyScrollArea.h"

// Placeholder bodies; the page view replaces them.
MyScrollArea::MyScrollArea(QWidget* parent) : QScrollArea(parent) {}
MyScrollArea::~MyScrollArea() = default;
void MyScrollArea::setMouseMoveEnable(bool enable) {
    mMoveEnable = enable;
}
