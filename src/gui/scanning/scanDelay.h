#pragma once

#include <QDialog>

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

private Q_SLOTS:
    void on_cancel_clicked();

private:
    void showRemaining(int seconds);

    Ui::scanDelay* ui = nullptr;
    QTimer* m_Timer = nullptr;
    bool m_DelayScanEnable = false;
    int m_TimeDelay = 0;
    int m_TimeRemain = 0;
};
