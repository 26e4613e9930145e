#include "showLog.h"
#include "ui_showLog.h"

#include "common/UserLog.h"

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
    QList<QByteArray> lines;
    bool olderLeftOut = false;
    if (!UserLog::readLines(logfile, &lines, &olderLeftOut, &m_readError))
        return;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        ui->listWidget->addItem(QString::fromUtf8(*it));
    if (olderLeftOut)
        ui->listWidget->addItem(QStringLiteral("(Older lines of the log are not shown.)"));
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
    QString why;
    if (!UserLog::clear(m_logfileFIle, &why)) {
        // The viewer stays open, so the user can try again or close it without emptying.
        QMessageBox::critical(this, QStringLiteral("Prompt"),
                              QStringLiteral("The log %1 could not be emptied: %2").arg(m_logfileFIle, why),
                              QMessageBox::Ok);
        return;
    }
    m_clearRequested = false;
    close();
}
