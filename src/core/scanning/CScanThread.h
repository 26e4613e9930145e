#pragma once

#include "PageReader.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>

#include <sane/sane.h>

struct sqlite3;
class SqliteDatabase;

// The worker that talks to the scanner during a batch. Created once by the main window, asleep between
// batches; each accepted scan request runs exactly one batch.
class CScanThread : public QThread {
    Q_OBJECT
public:
    CScanThread();
    ~CScanThread() override;

    void setDevice(void* dev);
    void setfiletype(int index);
    void setColorDetection(bool b);
    void setCropDeskew(int b);
    void setMultiStream(bool b);
    void stop();

    // Asks the waiting thread for one batch. Refused (false) while a batch runs or one is already
    // pending, so a request can neither be lost nor start a second batch.
    bool requestBatch();
    bool isBatchRunning() const;

    bool scan_reopendevice();
    void ScanErrorCode(int status);
    void ColorDetection(unsigned char* data_cur, int sensitivity);
    bool get_MultiStream(unsigned char* data_cur);
    void SaveImageFileAsPdf(sqlite3* pdb, int index, const char* savepath);

    QString fileType() const { return mFiletype; }

public Q_SLOTS:
    void cancel_convert();

Q_SIGNALS:
    void test_progress(bool);
    void sign_scanProgress(int, int);
    void sign_scanNum(int);
    void sign_invalid_path();
    // The page table cannot be opened, locked, read or written at the start of a batch: the batch ends
    // before any sheet is fed. The message names the file and the reason.
    void sign_pageTableUnusable(QString message);
    // Something the user must know about a sheet that is not a failure of the batch: a page cut short (kept,
    // white below where it ended), a page start that brought no data, a scanner that stopped answering
    // after a page. Also written to the user log.
    void sign_scanNotice(QString message);
    void sane_status_unsupported();
    void sane_status_cancelled();
    void sane_status_device_busy();
    void sane_status_inval();
    void sane_status_eof();
    void sane_status_jammed();
    void sane_status_no_docs();
    void sane_status_cover_open();
    void sane_status_io_error();
    void sane_status_no_mem();
    void sane_status_access_denied();
    void sane_status_length_detection();
    void sane_status_unknowen_error(int);
    void sign_delayScan(bool);
    // The device name travels by value so that a queued delivery never reads a freed SANE list.
    void mopendevice(QByteArray, QString);
    void mcurrentdeviceinfo(QByteArray, QString);
    void progress_convert_show(bool, int);
    void progress_convert_index(int);
    void progress_convert_remaintime(qint64);
    void progress_convert_opt(QString);
    void progress_convert_time(QString);
    void progress_convert_imagename(QString);
    // The batch PDF could not be written whole (the page files stay).
    void progress_convert_failed(QString);

protected:
    void run() override;

private:
    // Outcome of reading one page and handing it over.
    enum class PageRead {
        Complete,   // handed over (with any derived images)
        Empty,      // the device delivered no byte for it: nothing to save (the user has been told)
        Failed,     // the device failed (the status is in *failure) or the save thread is gone
        SaveFailed, // the save thread could not save or list a page; it has told the user
    };
    enum class HandOff { Saved, SaveFailed, NotTaken };

    // runBatch, with what it throws turned into the end of the batch.
    void runBatchGuarded();
    void runBatch();
    // Opens the page table, creates it if needed, reads the highest id into index_pdf_ofd and proves that a
    // row can be written; false, after the message, when any of it fails.
    bool prepareTable(SqliteDatabase& db);
    // Whether a file can be made (and removed again) in the save folder.
    static bool folderTakesFiles(const QString& folder);
    PageRead readPage(int pageIndex, int* failure);
    // Publishes the page in `data` and waits until the save thread has taken it. With its buffer the page
    // becomes the save thread's and is taken at once; without, it is taken once it is saved. Saved: no
    // page of the batch has failed so far.
    HandOff handOver(int pageNumber, PageBuffer buffer);
    bool waitPageTaken();
    void cancelDevice();
    void closeDevice();
    // Tells the user (and the user log).
    void notice(const QString& message);

    std::atomic<bool> m_bStopped{false};
    // The wait between batches is on the globals scan_mutex / scan_mutex_wait.
    // A batch was requested and has not started yet (guarded by scan_mutex; mirrored for lock-free reads).
    bool m_pending = false;
    std::atomic<bool> m_pendingFlag{false};
    std::atomic<bool> m_running{false};
    // mutex_scan is initialised (guarded by scan_mutex).
    bool m_scanSemaphoreReady = false;
    std::atomic<bool> m_cancel_convert{false};
    bool m_cancel_scan = false;
    bool m_Multistream = false;
    bool m_autoColorDetection = false;
    int mCropDeskew = 0;
    int m_count = 0;
    // Derived images handed over after the last page (they take page numbers of their own).
    int m_lastDerived = 0;
    // The number of the last page handed over in this batch.
    int m_lastHanded = 0;
    // The batch's source runs until the device has no more documents (a feeder); otherwise the batch
    // ends after its first page.
    bool m_feeder = true;
    QString mFiletype = QStringLiteral("jpg");
    SANE_Handle mDevice = nullptr;
};
