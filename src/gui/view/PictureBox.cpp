#include "PictureBox.h"

// Placeholder bodies; the page view replaces them.
PictureBox::PictureBox(QWidget* parent) : QWidget(parent), m_brush(QColor(254, 254, 254)) {}
PictureBox::~PictureBox() = default;
bool PictureBox::setImage(QImage image) {
    if (image.isNull())
        return false;
    m_image = image;
    update();
    return true;
}
void PictureBox::setMaxwindows(bool flag) {
    m_Maxwindows = flag;
}
void PictureBox::clearpaint() {
    m_image = QImage();
    update();
}
void PictureBox::setRotate(int degrees) {
    m_rotate = degrees;
}
int PictureBox::getRotate() const {
    return m_rotate;
}
void PictureBox::zoomout() {}
void PictureBox::zoomin() {}
void PictureBox::setautosize() {}
void PictureBox::setMode(int) {}
void PictureBox::setScale(int) {}
void PictureBox::setBackground(QBrush brush) {
    m_brush = brush;
    update();
}
void PictureBox::setImage_test() {}
