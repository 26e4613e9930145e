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
#include <deque>
#include <functional>
#include <memory>

class PageFileOutput;
class PageTableRecorder;

// Turns every page the scan thread publishes into a named, written and registered page file.
//
// The file of a page is written (and synced) the moment the page is taken, before anything waits for the
// page table; its row follows as soon as the table lets it. While rows wait for a table that another
// program holds, the page the scanner was already reading is taken and written too, and the scan side is
// held until the rows are in, so no further sheet is fed meanwhile.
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
    // scan side is released at once (unless earlier rows still wait for the page table) and may read the
    // next sheet while this one is written. A page published without its buffer stays the scan side's and
    // is released only once it is saved.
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
    // file cannot even be made is known by then, and the scan side then feeds no further sheet. (A page
    // that fails while it is written, after the release, is found out while the next sheet is read.)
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
    // A page whose file is written and whose row is still to come.
    struct WaitingRow {
        QString folder;
        QString path;
        QString extension;
        int resolution = 0;
    };
    // What went wrong in the current batch.
    struct BatchTrouble {
        QString unwritten; // the file that could not be written
        QString unwrittenWhy;
        QStringList unlisted; // files written whose rows the table did not take
        QString unlistedWhy;
        int sheetsNotSaved = 0; // sheets read after a file could not be written, left unsaved
        bool any() const { return !unwritten.isEmpty() || !unlisted.isEmpty() || sheetsNotSaved > 0; }
    };

    bool waitForWork();
    void takePage();
    // Names the page and opens its file (`out` stays empty when the page cannot be written); the path.
    QString openPageFile(const SANE_Parameters& page, int size, const unsigned char* pixels,
                         std::unique_ptr<PageFileOutput>& out);
    void writePage(const QString& path, const SANE_Parameters& page, const unsigned char* pixels, int size,
                   PageFileOutput& out);
    void noteUnwritten(const QString& path, const QString& why);
    void listWaitingRows();
    void giveUpWaitingRows(const QString& why);
    // No row waits any more: the busy notice goes and a held scan side is released.
    void endTableWait();
    void releaseScanSide();
    void finishBatch();
    void startBatchIfNew();
    QString composeTrouble() const;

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

    // The rest belongs to the thread's loop.
    QString m_tableFile;
    QString m_tableFolder;
    unsigned m_batch = 0;
    bool m_batchStarted = false;
    // The id given to the previous page (its row's, or the one it was named after while its row waits).
    int m_lastId = 0;
    std::deque<WaitingRow> m_waiting;
    // The page table connection of the page being saved.
    std::unique_ptr<PageTableRecorder> m_table;
    // The folder and extension of the page being written.
    QString m_pageFolder;
    QString m_pageExtension;
    BatchTrouble m_trouble;
    // A page was taken and the scan side not released yet.
    bool m_holding = false;
    // The scan side was released early and is reading a sheet that will come as the next page.
    bool m_sheetOnItsWay = false;
    QElapsedTimer m_waitingSince;
    bool m_announced = false;
    // Page files written in this run that the page table does not list (cleaned paths).
    QSet<QString> m_unlistedFiles;
};
