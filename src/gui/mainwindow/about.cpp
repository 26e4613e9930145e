/*
 * Shows a form-built dialog that its push button hides, not destroys.
 */
#include "about.h"

#include "ui_about.h"

about::about(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::about>()) {
    ui->setupUi(this);
}

about::~about() {}

void about::on_pushButton_clicked() {
    hide();
}
