#include "WaitingDialog.h"

#include "ui_WaitingDialog.h"

WaitingDialog::WaitingDialog(QWidget* parent) : QDialog(parent), ui(new Ui::WaitingDialog) {
    ui->setupUi(this);
    // X11 honours a missing close button only with a customised title bar.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
}

WaitingDialog::~WaitingDialog() {
    delete ui;
}

void WaitingDialog::mshow(bool b) {
    if (b)
        show();
    else
        hide();
}
