#include "showLog.h"
#include "ui_showLog.h"

#include <QFile>
#include <QMessageBox>
#include <QStringList>

showLog::showLog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::showLog>()) {
    ui->setupUi(this);
}

showLog::~showLog() {}

void showLog::showUserLog(QString logfile) {
    ui->listWidget->clear();
    m_logfileFIle = logfile;
    m_readError.clear();
    m_clearRequested = false;
    QFile file(logfile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_readError = file.errorString();
        return;
    }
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
    m_clearRequested = true;
}

void showLog::on_close_clicked() {
    // Only an emptying asked for in this opening touches the file; an empty list alone (a file that could
    // not be read, or held nothing) never does.
    if (!m_clearRequested) {
        close();
        return;
    }
    QFile file(m_logfileFIle);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("\n") != 1 || !file.flush()) {
        // The viewer stays open, so the user can try again or close it without emptying.
        QMessageBox::critical(
            this, QStringLiteral("Prompt"),
            QStringLiteral("The log %1 could not be emptied: %2").arg(m_logfileFIle, file.errorString()),
            QMessageBox::Ok);
        return;
    }
    file.close();
    m_clearRequested = false;
    close();
}
