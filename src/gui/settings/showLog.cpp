#include "showLog.h"
#include "ui_showLog.h"

#include <QFile>
#include <QStringList>

showLog::showLog(QWidget* parent) : QDialog(parent), ui(new Ui::showLog) {
    ui->setupUi(this);
}

showLog::~showLog() {
    delete ui;
}

void showLog::showUserLog(QString logfile) {
    ui->listWidget->clear();
    m_logfileFIle = logfile;
    QFile file(logfile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        lines << line;
    }
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        ui->listWidget->addItem(QString::fromUtf8(*it));
}

void showLog::on_clear_clicked() {
    ui->listWidget->clear();
}

void showLog::on_close_clicked() {
    if (ui->listWidget->count() > 0) {
        close();
        return;
    }
    QFile file(m_logfileFIle);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write("\n");
    file.close();
    close();
}
