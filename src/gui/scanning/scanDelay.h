#pragma once

#include <QDialog>

#include <memory>

class QTimer;

namespace Ui {
class scanDelay;
}

// The delayed scan: after a batch that was not cancelled, a modal countdown of the set interval, at whose
// end the next batch starts by itself; Cancel ends the chain.
class scanDelay : public QDialog {
    Q_OBJECT
public:
    explicit scanDelay(QWidget* parent = nullptr);
    ~scanDelay() override;

    // Called by the scan command before every batch.
    void setDelayScanConfig(bool b, int time);

    bool delayScanEnabled() const { return m_DelayScanEnable; }
    QTimer* timer() const { return m_Timer; }

public Q_SLOTS:
    void startDelayTime(bool cancelled);
    void timerDone();

Q_SIGNALS:
    void start_delayScan();

protected:
    // Escape and the window's close button end up here (a visible dialog's close runs reject()): while
    // the countdown runs they cancel it exactly as the Cancel button does, so a dismissed countdown never
    // starts a batch.
    void reject() override;

private Q_SLOTS:
    void on_cancel_clicked();

private:
    void showRemaining(int seconds);
    // Stops the countdown and ends the chain until the next scan command configures it again.
    void cancelCountdown();

    std::unique_ptr<Ui::scanDelay> ui;
    QTimer* m_Timer = nullptr;
    bool m_DelayScanEnable = false;
    int m_TimeDelay = 0;
    int m_TimeRemain = 0;
};
