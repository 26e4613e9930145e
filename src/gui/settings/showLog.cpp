#include "showLog.h"
#include "ui_showLog.h"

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
    // A bounded tail: the viewer opens at once whatever the log holds.
    const ViewedLog::Tail tail = ViewedLog::readTail(logfile);
    if (!tail.error.isEmpty()) {
        m_readError = tail.error;
        return;
    }
    // Newest first: the writers append.
    for (auto it = tail.lines.crbegin(); it != tail.lines.crend(); ++it) {
        auto* item = new QListWidgetItem(*it, ui->listWidget);
        item->setToolTip(*it);
    }
    if (tail.olderLinesLeftOut) {
        // Not an entry: it cannot be selected.
        auto* note =
            new QListWidgetItem(QStringLiteral("(older entries of the log are not shown)"), ui->listWidget);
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
    QString error;
    if (!ViewedLog::empty(m_logfileFIle, &error)) {
        // The viewer stays open, so the user can try again or close it without emptying.
        QMessageBox::critical(this, QStringLiteral("Prompt"),
                              QStringLiteral("The log %1 could not be emptied: %2").arg(m_logfileFIle, error),
                              QMessageBox::Ok);
        return;
    }
    m_clearRequested = false;
    close();
}
