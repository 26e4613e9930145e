#include "AdvanceImageProcessing.h"

// Placeholder bodies; the adjustment dialog replaces them.
AdvanceImageProcessing::AdvanceImageProcessing(QWidget* parent) : QDialog(parent) {}
AdvanceImageProcessing::~AdvanceImageProcessing() = default;
void AdvanceImageProcessing::setTabEnable(int index) {
    m_tabIndex = index;
}
void AdvanceImageProcessing::setCurImage(QString path) {
    m_curImage.load(path);
}
QImage AdvanceImageProcessing::getCurImage() const {
    return m_curImage;
}
