#include "QMyListWidget.h"

// Placeholder bodies; the page list replaces them.
QMyListWidget::QMyListWidget(QWidget* parent) : QListWidget(parent) {}
bool QMyListWidget::successToChangeOrder() {
    return false;
}
