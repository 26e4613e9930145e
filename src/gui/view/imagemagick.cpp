#include "imagemagick.h"

// Placeholder bodies; the deskew window replaces them.
imagemagick::imagemagick(QWidget* parent) : QMainWindow(parent) {}
imagemagick::~imagemagick() = default;
void imagemagick::setImage(const char* filename) {
    m_sourceImage.load(QString::fromUtf8(filename));
}
void imagemagick::setrotate(int rotate) {
    m_rotate = rotate;
}
int imagemagick::getrotate() const {
    return m_rotate;
}
void imagemagick::OnSelectedBtn(QRect) {}
