#include "showLog.h"
#include "ui_showLog.h"

#include "common/UserLog.h"
#include "settings/ViewedLog.h"

#include <QListWidgetItem>
#include <QMessageBox>

showLog::showLog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::showLog>()) {
    ui->setupUi(this);
    // Laying out every line to find the widest one made a log of junk take a third of a second: all lines
    // take the first one's height and width, and a longer line, shortened on screen, shows whole in its
    // tool tip.
    ui->listWidget->setUniformItemSizes(true);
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
    // A bounded tail: the viewer opens at once whatever the log holds.
    const QStringList shown = ViewedLog::shownLines(lines, &olderLeftOut);
    // Newest first: the writers append.
    for (auto it = shown.crbegin(); it != shown.crend(); ++it) {
        auto* item = new QListWidgetItem(*it, ui->listWidget);
        item->setToolTip(*it);
    }
    if (olderLeftOut) {
        // Not an entry: it cannot be selected.
        auto* note =
            new QListWidgetItem(QStringLiteral("(Older lines of the log are not shown.)"), ui->listWidget);
        note->setFlags(Qt::NoItemFlags);
    }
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
