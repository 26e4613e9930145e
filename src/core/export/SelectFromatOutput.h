#pragma once

#include "ExportPage.h"

#include <QString>
#include <QThread>

#include <atomic>

// The export thread: lives for the whole run, asleep until an export is requested, and writes the pages of
// one job into one multi-page PDF or TIFF file per request. The job (target, format, pages) is handed over
// under `mutex_saveas` and copied by the thread when it takes the request, so the GUI may prepare the next
// job at any time. PDF files are written by our PDF writer, TIFF files through libtiff with the pages
// compressed on worker threads. Output goes to a temporary file beside the target (ExportOutputFile) and
// replaces the target only when it is complete and synced; a cancel or a failure leaves an existing file of
// that name as it was. Nothing thrown in an export leaves the thread: it ends that export with a message.
class SelectFromatOutput : public QThread {
    Q_OBJECT
public:
    SelectFromatOutput();
    ~SelectFromatOutput() override;

    void setFilename(QString filename);
    void setNameFilter(QString filter);
    // The pages to export, sorted by ascending page id (equal ids keep their order).
    void setWidgetItem(ExportPages pages);

    // Hands the job to the thread. The request stays pending until the thread takes it, so a wake-up that
    // arrives while the thread is not yet waiting is not lost.
    void requestExport();
    // Sets the stop flag and wakes the thread; run() returns at its next wait.
    void stop();
    bool isStopped() const { return m_bStopped; }
    // An export is pending or running; false only once a job has sent its last signal.
    bool isJobRunning() const { return m_busy; }

    // The save dialog's name filters, which select the format; the third is known but not offered.
    static QString pdfFilter();
    static QString tiffFilter();
    static QString ofdFilter();
    // The file an export to `filename` with `filter` writes: the name plus ".pdf", ".tiff" or ".ofd" (also
    // when the name already ends so); empty for an unknown filter.
    static QString outputPath(const QString& filename, const QString& filter);
    // The part of a path after its last "/".
    static QString fileNameOf(const QString& path);

public Q_SLOTS:
    void cancel_convert();

Q_SIGNALS:
    void progress_convert_show(bool, int);
    void progress_convert_index(int);
    void progress_convert_remaintime(qint64);
    void progress_convert_opt(QString);
    void progress_convert_time(QString);
    void progress_convert_imagename(QString);
    // An export that could not be written whole, or pages left out of a TIFF file; sent after the job's end.
    void progress_convert_failed(QString message);

protected:
    void run() override;

private:
    struct Job {
        QString filename;
        QString filter;
        ExportPages pages;
    };
    // One export; returns the message for the user, empty when all went well or the job was cancelled.
    QString saveImagesAsOfdOrTiff(const Job& job);
    QString exportPdf(const Job& job, const QString& output);
    QString exportTiff(const Job& job, const QString& output);

    std::atomic<bool> m_bStopped{false};
    std::atomic<bool> m_cancel_convert{false};
    // Guarded by mutex_saveas.
    Job m_next;
    bool m_pending = false;
    // Set with a request, cleared after the job's last signal when no further request is pending (written
    // under mutex_saveas).
    std::atomic<bool> m_busy{false};
};
