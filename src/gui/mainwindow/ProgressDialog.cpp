/*
 * Shows the progress of a job and turns a close, Escape or a click on the cancel button into a
 * cancel request. setCount opens the running state and setProgressEnd ends it; in between, closing
 * is refused. Cancelling only emits a signal and freezes the time display, so the job still counts
 * as running until setProgressEnd is called.
 */
#include "ProgressDialog.h"

#include "ui_ProgressDialog.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>

#include <climits>

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ProgressDialog>()) {
    ui->setupUi(this);
    ui->cancleButton->setFocusPolicy(Qt::NoFocus);
    m_cur_remaintime = 0;
    m_Timer = new QTimer(this);
    connect(m_Timer, &QTimer::timeout, this, &ProgressDialog::updateProgressBar);
    ui->progressBar->setValue(0);
}

ProgressDialog::~ProgressDialog() {}

// Call this before setProgressLabel, which takes its total from here. A count of 0 gives the bar
// an empty range, which Qt draws as a busy indicator.
void ProgressDialog::setCount(int count) {
    m_count = count;
    ui->progressBar->setRange(0, count);
    m_jobRunning = true;
    m_cancelling = false;
}

void ProgressDialog::setProgressLabel(int strindex) {
    ui->progressLabel->setText(QStringLiteral("%1/%2").arg(strindex).arg(m_count));
    ui->remain_index->setText(QStringLiteral("%1").arg(m_count - strindex));
    ui->progressBar->setValue(strindex);
}

// Only stores the value; the repeating timer writes it to the label, and the text does not count
// down between calls.
void ProgressDialog::setRemainTime(qint64 time) {
    m_remaintime = time;
    // Once cancelled, the time display stays stopped until the job has ended.
    if (!m_cancelling)
        m_Timer->start(1);
}

void ProgressDialog::setTitle(QString title) {
    ui->titleName->setText(title);
}

void ProgressDialog::setProgressFilename(QString filename) {
    ui->filename->setText(filename);
}

void ProgressDialog::setProgressText(QString text) {
    ui->progressLabel->setText(text);
}

void ProgressDialog::setValue(int percent) {
    ui->progressBar->setValue(percent);
}

void ProgressDialog::setProgressEnd() {
    m_Timer->stop();
    m_cur_remaintime = 0;
    ui->remain_time->setText(tr("正在计算..."));
    m_jobRunning = false;
    m_cancelling = false;
}

void ProgressDialog::on_cancleButton_clicked() {
    ui->titleName->setText(tr("正在取消..."));
    m_Timer->stop();
    m_cur_remaintime = 0;
    // Set before the signal, because a directly connected slot may call setProgressEnd, which must
    // be able to clear it.
    m_cancelling = true;
    emit convert_cancled();
}

QString ProgressDialog::remainingTimeText(qint64 microseconds, int* shown) {
    // Whole seconds, a positive value rounded up to the next multiple of 5.
    qint64 s = microseconds / 1000000;
    // Part seconds are already cut off: 10.9 s stays 10, while 3661 s becomes 3665 and reads 1
    // hour, 1 minute, 5 seconds.
    if (s % 5 != 0)
        s = s - (s % 5) + 5;
    // Clamped first, so that a huge value does not wrap when narrowed to int.
    if (shown)
        *shown = int(qBound(qint64(INT_MIN), s, qint64(INT_MAX)));
    const qint64 hours = s / 3600;
    const qint64 minutes = (s % 3600) / 60;
    const qint64 seconds = s % 60;
    if (hours >= 1)
        return tr("   %1 小时   %2 分钟   %3 秒").arg(hours).arg(minutes).arg(seconds);
    if (minutes >= 1)
        return tr("   %1 分钟   %2 秒").arg(minutes).arg(seconds);
    // Zero is shown as about 5 seconds, the smallest step.
    if (seconds < 1)
        return tr("  大约  5 秒");
    return tr("  大约  %1 秒").arg(seconds);
}

void ProgressDialog::updateProgressBar() {
    ui->remain_time->setText(remainingTimeText(m_remaintime, &m_cur_remaintime));
}

void ProgressDialog::paintEvent(QPaintEvent*) {
    // Through the style, so that a style-sheet background applies to the dialog.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
    if (!m_jobRunning) {
        QDialog::closeEvent(event);
        return;
    }
    // Hiding the dialog would not stop the job, and the next job's dialog could not open while it runs:
    // the dialog stays until the job's end hides it.
    event->ignore();
    if (m_cancelling)
        return;
    QMessageBox box(QMessageBox::Information, tr("提示"), tr("是否取消当前操作?"), QMessageBox::NoButton,
                    this);
    QPushButton* yes = box.addButton(tr("是"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(tr("否"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // exec() runs an event loop, so the job may have ended while the question was open; then there
    // is nothing left to cancel.
    if (box.clickedButton() == yes && m_jobRunning)
        on_cancleButton_clicked();
}

void ProgressDialog::reject() {
    if (m_jobRunning) {
        // close() leads to closeEvent, which asks the question.
        close();
        return;
    }
    QDialog::reject();
}
