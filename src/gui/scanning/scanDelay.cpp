#include "scanDelay.h"

#include "ui_scanDelay.h"

#include <QTimer>

scanDelay::scanDelay(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::scanDelay>()) {
    ui->setupUi(this);
    m_Timer = new QTimer(this);
    connect(m_Timer, SIGNAL(timeout()), this, SLOT(timerDone()));
}

scanDelay::~scanDelay() {}

void scanDelay::showRemaining(int seconds) {
    ui->label_remain->setText(tr("%1秒").arg(seconds));
}

void scanDelay::setDelayScanConfig(bool b, int time) {
    m_DelayScanEnable = b;
    m_TimeRemain = time;
    m_TimeDelay = time;
    ui->progressBar->setMaximum(time * 10);
    ui->progressBar->setValue(time * 10);
    showRemaining(m_TimeRemain);
}

void scanDelay::startDelayTime(bool cancelled) {
    if (!m_DelayScanEnable || cancelled || m_Timer->isActive())
        return;
    showRemaining(m_TimeRemain);
    m_Timer->start(100);
    // Shown modal (the form makes it so) without a loop of its own. A batch ends inside the loops of
    // the dialogs of the batch before it, which a countdown's own loop would have kept on the stack: the
    // next countdown's exec() would then be refused as recursive and count down unseen, with no Cancel
    // to stop the batch it starts.
    show();
}

void scanDelay::timerDone() {
    const int value = ui->progressBar->value();
    if (value != 0) {
        showRemaining(value / 10);
        ui->progressBar->setValue(value - 1);
        return;
    }
    m_Timer->stop();
    // Gone before the next scan command runs: once the chain has handed over, nothing is left on screen
    // that looks as if it could still stop it, and nothing the command does can meet an open countdown.
    hide();
    emit start_delayScan();
}

void scanDelay::cancelCountdown() {
    m_Timer->stop();
    m_TimeRemain = m_TimeDelay;
    m_DelayScanEnable = false;
}

void scanDelay::on_cancel_clicked() {
    cancelCountdown();
    close();
}

void scanDelay::reject() {
    // The close after the countdown has fired (or after Cancel) finds the timer stopped and only closes.
    if (m_Timer->isActive())
        cancelCountdown();
    QDialog::reject();
}
