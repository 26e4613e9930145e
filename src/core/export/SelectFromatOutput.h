#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// The export thread: lives for the whole run, asleep until an export is requested, and writes one
// multi-page PDF or TIFF file per request. The hand-over uses a standard mutex and condition variable (as
// the scan thread does) so the thread checker sees every hand-over; the request stays pending until taken.
class SelectFromatOutput : public QThread {
    Q_OBJECT
public:
    SelectFromatOutput();
    ~SelectFromatOutput() override;

    void setFilename(QString filename);
    void setNameFilter(QString filter);

    // Hands one export to the waiting thread. The request stays pending until the thread takes it, so a
    // wake-up that arrives while the thread is not yet waiting is not lost.
    void requestExport();
    // Sets the stop flag and wakes the thread; run() returns at its next wait.
    void stop();
    bool isStopped() const { return m_bStopped; }

public Q_SLOTS:
    void cancel_convert();

Q_SIGNALS:
    void progress_convert_show(bool, int);
    void progress_convert_index(int);
    void progress_convert_remaintime(int);
    void progress_convert_opt(QString);
    void progress_convert_time(QString);
    void progress_convert_imagename(QString);

protected:
    void run() override;
    // One export; called by run() without the mutex held.
    virtual void exportOnce();

    std::atomic<bool> m_bStopped{false};
    std::atomic<bool> m_cancel_convert{false};
    QString m_filename;
    QString m_namefilter;

private:
    bool m_pending = false; // guarded by mutex_saveas
};
