#include "ProgressDialog.h"

// Placeholder bodies; the export progress dialog replaces them.
ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {}
ProgressDialog::~ProgressDialog() = default;
void ProgressDialog::setCount(int count) {
    m_count = count;
}
void ProgressDialog::setProgressLabel(int) {}
void ProgressDialog::setRemainTime(int) {}
void ProgressDialog::setTitle(QString) {}
void ProgressDialog::setProgressFilename(QString) {}
void ProgressDialog::setProgressText(QString) {}
void ProgressDialog::setValue(int) {}
void ProgressDialog::setProgressEnd() {}
void ProgressDialog::on_cancleButton_clicked() {
    emit convert_cancled();
}
void ProgressDialog::updateProgressBar() {}
