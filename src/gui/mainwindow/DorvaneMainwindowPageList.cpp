#include "DorvaneMainwindow.h"

#include "ui_DorvaneMainwindow.h"

#include <QListWidgetItem>

// Placeholder bodies; the page list replaces them.
void DorvaneMainwindow::add_listweight(int index, QString filename, bool) {
    auto* item = new QListWidgetItem(QString::asprintf("%05d", index));
    item->setToolTip(filename);
    ui->listWidget->addItem(item);
}
void DorvaneMainwindow::on_listWidget_itemClicked(QListWidgetItem*) {}
void DorvaneMainwindow::listWidget_customContextMenuRequested(QPoint) {}
void DorvaneMainwindow::setListWidgetCurrentIndex(QListWidgetItem*) {}
void DorvaneMainwindow::deleteImage() {}
void DorvaneMainwindow::clearImageList() {}
void DorvaneMainwindow::DeleteImage(QListWidgetItem*) {}
void DorvaneMainwindow::ClearList() {
    ui->listWidget->clear();
}
