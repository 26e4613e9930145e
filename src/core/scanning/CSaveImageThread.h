#pragma once

#include "PageReader.h"
#include "imaging/PageImageWriter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class PageFileOutput;
class PageTableRecorder;

// Turns every page the scan thread publishes into a named, written and registered page file.
//
// The thread itself names each page and writes its file; a helper of its own (the lister) then syncs the
// file, gives it its name and adds its row, in page order, and reports the page, while the thread is
// already writing the next one. A row is never added before its file is on disk.
//
// The file of a page is written the moment the page is taken, before anything waits for the page table;
// its row follows as soon as the table lets it. While rows wait for a table that another program holds,
// the page the scanner was already reading is taken and written too, and the scan side is held until the
// rows are in, so no further sheet is fed meanwhile. The scan side is let go for the next sheet only once
// every earlier page of the batch is in the table (or named as lost), so what the release tells it about
// failures is complete.
class CSaveImageThread : public QThread {
    Q_OBJECT
public:
    CSaveImageThread();
    ~CSaveImageThread() override;

    void SetFilenameFormat(QString format, QString dateformat, bool bDate, bool bTime, int serialnum,
                           bool bCover);
    void SetImageConfig(bool autormgray, float gamma, int filetype_index, QString filepath, int imagequality,
                        int resolution, int rotate, bool imprevention, int& background_processing,
                        int& background_processing_sensitivity, int& background_processing_setting);
    void stop();

    // The clock the page names are built from (the local time by default). Set only while no page is in
    // flight.
    void setClock(std::function<QDateTime()> clock);

    // The save folder as the batch uses it: separators cleaned and no final "/" (except for "/" itself).
    static QString normalisedFolder(const QString& folder);

    // True while the thread's loop runs and will take the next page. The scan thread uses it to tell a
    // slow save from a save thread that has ended and will never release the page.
    static bool acceptsPages();
    // The scan side of the hand-off: publishes the page in `data`, `params` and `totalsize` and wakes the
    // save thread. A page handed over with its buffer becomes the save thread's the moment it is taken: the
    // scan side is released as soon as every earlier page is listed (at once, as a rule, unless rows wait
    // for the page table) and may read the next sheet while this one is written. A page published without
    // its buffer stays the scan side's and is released only once it is saved and listed.
    static void publishPage(PageBuffer buffer);
    static void publishPage();
    // Takes a published page back that no save thread has taken (the save thread has ended).
    static void withdrawPage();
    // The scan side at the start of a batch, before its first page: no page of it has failed yet.
    static void beginBatch();
    // The scan side after the last page of a batch: waits until every page of the batch is in the page
    // table or named in the batch's one message about what went wrong.
    static void endBatch();
    // A page of the current batch could not be saved or listed.
    static bool batchFailed();
    // Whether the batch had failed when the save thread released the scan side the last time: a page whose
    // file cannot even be made, and any earlier page that could not be saved or listed, is known by then,
    // and the scan side then feeds no further sheet. (A page that fails while it is written or synced, after
    // the release, is found out while the next sheet is read.)
    static bool failedWhenReleased();

public Q_SLOTS:
    void setfiletype(int index);

Q_SIGNALS:
    void scanAPage(int id, QString filename, bool first);
    void sign_scanProgress(int, int);
    // What went wrong in a batch, once, at its end: the first file concerned and the whole message for the
    // user (the file that could not be written with the system's reason, or the files saved but not listed
    // with the table's reason, the sheet that was scanned but not saved, what became of the batch).
    void sign_saveFailed(QString filename, QString message);
    // Saved pages wait for a page table that another program holds (true, with the message for the user),
    // and the table is free again (false, empty message).
    void sign_pageTableBusy(bool busy, QString message);

protected:
    void run() override;

private:
    // A written page on its way into the page table, in page order.
    struct QueuedPage {
        // The page's place in the batch (from 1).
        unsigned seq = 0;
        QString folder;
        QString path;
        QString extension;
        int resolution = 0;
        // The file, complete, still under its temporary name; null once it is at its name (or when the
        // writer put it there itself).
        std::unique_ptr<PageFileOutput> file;
        // The connection that named the page, which takes its row too.
        std::unique_ptr<PageTableRecorder> table;
        // The lister is syncing the file right now.
        bool committing = false;
    };
    // What went wrong in the current batch, and at which page (seq) it first went wrong.
    struct BatchTrouble {
        QString unwritten; // the file that could not be written
        QString unwrittenWhy;
        unsigned unwrittenSeq = 0;
        // Known when the page's file was to be opened, before its release.
        bool unwrittenAtOpen = false;
        QStringList unlisted; // files written whose rows the table did not take
        QString unlistedWhy;
        unsigned unlistedSeq = 0;
        int sheetsNotSaved = 0; // sheets read after a file could not be written, left unsaved
        unsigned notSavedSeq = 0;
        bool any() const { return !unwritten.isEmpty() || !unlisted.isEmpty() || sheetsNotSaved > 0; }
        // Whether any page before `seq` went wrong.
        bool before(unsigned seq) const {
            return (!unwritten.isEmpty() && unwrittenSeq < seq) ||
                   (!unlisted.isEmpty() && unlistedSeq < seq) || (sheetsNotSaved > 0 && notSavedSeq < seq);
        }
    };

    // A page named, with its file opened (`file` stays empty when the page cannot be written, and `why`
    // says why) and the page-table connection that named it.
    struct OpenedPage {
        QString folder;
        QString path;
        QString extension;
        std::unique_ptr<PageFileOutput> file;
        std::unique_ptr<PageTableRecorder> table;
        QString why;
    };

    bool waitForWork();
    void takePage();
    // takePage, with what it throws turned into the page's failure.
    void takePageGuarded();
    OpenedPage openPageFile(const SANE_Parameters& page, int size, const unsigned char* pixels);
    void finishBatch();
    void startBatchIfNew();

    // The rest is guarded by m_lock.
    void noteUnwrittenLocked(const QString& path, const QString& why, unsigned seq, bool atOpen);
    void countNotSavedLocked(unsigned seq);
    // Lets the scan side go on once the page it waits for allows it (see the class comment).
    void releaseIfDueLocked();
    void releaseLocked(bool failed);
    // Whether a page at `path` is queued for the table (never replaced, never named again).
    bool queuedLocked(const QString& key) const;
    // What to tell the user about the batch (guarded by m_lock).
    QString composeTrouble() const;

    // The lister's loop and its steps.
    void listPages();
    void listUntilQuit();
    bool commitNextLocked(std::unique_lock<std::mutex>& lock);
    bool listFrontLocked(std::unique_lock<std::mutex>& lock);
    void tableBusyLocked(std::unique_lock<std::mutex>& lock);
    void giveUpLocked(QueuedPage& page, const QString& why);
    void giveUpWaitingLocked(std::unique_lock<std::mutex>& lock, const QString& why);
    void endTableWaitLocked(std::unique_lock<std::mutex>& lock);

    std::atomic<bool> m_bStopped{false};
    std::atomic<bool> m_stopPosted{false};
    QString mFiletype = QStringLiteral("jpg");
    int mResolution = 0;
    bool m_date = false;
    bool m_time = false;
    bool m_cover = false;
    int m_serial = 0;
    QString mNameBefore;
    QString mDateFormat;
    std::function<QDateTime()> m_clock;
    PageImageWriter m_writer;

    // The rest belongs to the thread's loop and its lister.
    QString m_tableFile;
    QString m_tableFolder;
    unsigned m_batch = 0;
    bool m_batchStarted = false;
    // Naming reads the table while the lister may be writing a row: one at a time, so neither ever meets
    // the other's lock and takes it for another program's.
    std::mutex m_tableUse;

    std::mutex m_lock;
    std::condition_variable m_changed;
    // The id given to the previous page (its row's, or the one it was named after while its row is still
    // to come).
    int m_lastId = 0;
    // Pages of the batch taken so far.
    unsigned m_seq = 0;
    std::deque<QueuedPage> m_queue;
    BatchTrouble m_trouble;
    // The page last taken has not released the scan side yet; whether it came with its buffer;
    // whether its file has been opened (or found unwritable).
    bool m_holding = false;
    bool m_holdingOwned = false;
    unsigned m_holdingSeq = 0;
    bool m_opened = false;
    // A page is being written (taken and not yet queued or given up).
    bool m_writing = false;
    // The name of the page being written, once it has one.
    QString m_writingPath;
    // The scan side was released for a page with its buffer and is reading a sheet that will come as the
    // next page.
    bool m_sheetOnItsWay = false;
    // The front page's row met a table that another program holds; the next try comes after a pause.
    bool m_rowsWaiting = false;
    bool m_retryAfterPause = false;
    QElapsedTimer m_waitingSince;
    bool m_announced = false;
    // The lister is to finish what it has and end.
    bool m_listerQuit = false;
    // Why the lister ended before it was told to (empty while it runs).
    QString m_listerGone;
    // Page files written in this run that the page table does not list (cleaned paths).
    QSet<QString> m_unlistedFiles;
    std::thread m_lister;
};
