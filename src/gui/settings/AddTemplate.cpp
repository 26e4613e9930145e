/*
 * Lets the user type a name and closes with success only if the name passes a check. Pressing OK
 * runs the field's text through checkName, and a refusal shows the message and keeps the dialog
 * open with the text intact. The rejecting ways out clear the field first, so the caller reads an
 * empty name.
 */
#include "AddTemplate.h"
#include "ui_AddTemplate.h"

#include <QMessageBox>
#include <QShowEvent>

#include <cstdio>
#include <cstring>

namespace {

// Characters a template name may not hold, tested in this order (";" separates the stored list, "/" would
// nest settings groups).
const char forbiddenNameChars[] = "~`!@#$%^&*\\(){}[]|:;\"'/?.><,";

// Returns 1 and leaves the buffer untouched for a good name; otherwise returns 0 with the reason
// in Visibledchar, which must hold 128 bytes. Only the first problem is reported, in list order:
// "a/b:c" is refused for ":", not "/".
int fileNameFormatIsEnabled(QString nameFormat, char* Visibledchar, int maxlength) {
    if (nameFormat.size() > maxlength) {
        std::snprintf(Visibledchar, 128, "The file name contains a maximum of %d charaacters", maxlength);
        return 0;
    }
    for (const char* c = forbiddenNameChars; *c; ++c) {
        if (nameFormat.contains(QLatin1Char(*c))) {
            std::snprintf(Visibledchar, 128, "The file name cannot contain \"%c\"", *c);
            return 0;
        }
    }
    return 1;
}

} // namespace

AddTemplate::AddTemplate(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AddTemplate>()) {
    ui->setupUi(this);
    setFixedSize(340, 120);
}

AddTemplate::~AddTemplate() {}

QString AddTemplate::getTemplateName() {
    return ui->lineEdit->text();
}

void AddTemplate::clearLineEdit() {
    ui->lineEdit->clear();
}

void AddTemplate::setLineEdit(QString text) {
    ui->lineEdit->setText(text);
}

QString AddTemplate::checkName(const QString& name, int maxlength) {
    char message[128] = {};
    if (fileNameFormatIsEnabled(name, message, maxlength))
        return {};
    return QString::fromUtf8(message);
}

void AddTemplate::on_pushButton_clicked() {
    // The limit is inclusive: 100 characters pass, 101 do not.
    const QString message = checkName(ui->lineEdit->text(), 100);
    if (!message.isEmpty()) {
        QMessageBox::information(nullptr, QStringLiteral("Prompt"), message, QMessageBox::Ok);
        return;
    }
    accept();
}

void AddTemplate::on_pushButton_2_clicked() {
    reject();
}

void AddTemplate::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->lineEdit->setFocus(Qt::OtherFocusReason);
    ui->lineEdit->selectAll();
}

// Escape and the window's close button come here too, so they yield no name just like Cancel.
void AddTemplate::reject() {
    ui->lineEdit->clear();
    QDialog::reject();
}
