#include "WaitingDialog.h"

#include "ui_WaitingDialog.h"

WaitingDialog::WaitingDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::WaitingDialog>()) {
    ui->setupUi(this);
    // X11 honours a missing close button only with a customised title bar.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
}

WaitingDialog::~WaitingDialog() {}

void WaitingDialog::mshow(bool b) {
    if (b)
        show();
    else
        hide();
}
