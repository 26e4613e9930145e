#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QCloseEvent;
class QPaintEvent;
class QTimer;

namespace Ui {
class ProgressDialog;
}

// The progress of a multi-page output (export, batch PDF). The worker threads drive it through the main
// window's progress_convert_ slots; it answers with convert_cancled(). While a job runs it cannot be closed
// away: a confirmed close or Escape cancels the job and the dialog stays, saying so, until the job has
// stopped and the main window hides it.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);
    ~ProgressDialog() override;

    void setCount(int count);
    void setProgressLabel(int strindex);
    void setRemainTime(qint64 time);
    void setTitle(QString title);
    void setProgressFilename(QString filename);
    void setProgressText(QString text);
    void setValue(int percent);
    void setProgressEnd();

    // The text a timer tick shows for a remaining time in microseconds; `seconds` gets the rounded-up
    // seconds it shows.
    static QString remainingTimeText(qint64 microseconds, int* seconds = nullptr);
    // A job has begun (setCount) and not yet ended (setProgressEnd).
    bool isJobRunning() const { return m_jobRunning; }

Q_SIGNALS:
    void convert_cancled();

public Q_SLOTS:
    // Escape asks like the window's close button instead of hiding the dialog under a running job.
    void reject() override;

private Q_SLOTS:
    void on_cancleButton_clicked();
    void updateProgressBar();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::ProgressDialog> ui;
    int m_count = 0;
    qint64 m_remaintime = 0;
    int m_cur_remaintime = 0;
    QTimer* m_Timer = nullptr;
    bool m_jobRunning = false;
    bool m_cancelling = false;
};
