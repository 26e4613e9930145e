#pragma once

#include "PageReader.h"
#include "imaging/PageImageWriter.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// Turns every page the scan thread publishes into a named, written and registered page file.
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

    // True while the thread's loop runs and will take the next page. The scan thread uses it to tell a
    // slow save from a save thread that has ended and will never release the page.
    static bool acceptsPages();
    // The scan side of the hand-off: publishes the page in `data`, `params` and `totalsize` and wakes the
    // save thread. A page handed over with its buffer becomes the save thread's the moment it is taken: the
    // scan side is released at once and may read the next sheet while this one is written (the buffer is
    // freed once its file is). A page published without its buffer stays the scan side's and is released
    // only once it is saved.
    static void publishPage(PageBuffer buffer);
    static void publishPage();
    // Takes a published page back that no save thread has taken (the save thread has ended).
    static void withdrawPage();
    // Waits until the page the save thread has taken, if any, is saved or reported. The scan side calls it
    // before it winds a batch up, so every page of the batch is in the table (or named) by then.
    static void waitUntilSaved();
    // The scan side at the start of a batch, before its first page: no page of it has failed yet.
    static void beginBatch();
    // A page of the current batch could not be saved or listed (the user has been told which, and why).
    // Set before the page is released, so the scan thread sees it before it starts another sheet.
    static bool batchFailed();

public Q_SLOTS:
    void setfiletype(int index);

Q_SIGNALS:
    void scanAPage(int id, QString filename, bool first);
    void sign_scanProgress(int, int);
    // A page that could not be written or could not be listed: its file and the whole message for the
    // user (which file, what happened, the system's reason, what became of the batch).
    void sign_saveFailed(QString filename, QString message);
    // The page table is held by another program while a saved page waits for its row (true, with the
    // message for the user), and free again (false, empty message).
    void sign_pageTableBusy(bool busy, QString message);

protected:
    void run() override;

private:
    void savePage(const QString& tableFile, const QString& tableFolder, const SANE_Parameters& page,
                  const unsigned char* pixels, int size, PageBuffer buffer);
    // A page whose file is on disk but whose row could not be inserted: never named again in this run.
    void reportUnlisted(const QString& path, const QString& why);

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
    // The id given to the previous page; the next page's id when the table cannot be read.
    int m_lastId = 0;
    // Page files written in this run that the page table does not list (cleaned paths).
    QSet<QString> m_unlisted;
    // Page files this batch failed to write, and the batch they belong to.
    QSet<QString> m_failed;
    unsigned m_failedBatch = 0;
    std::function<QDateTime()> m_clock;
    PageImageWriter m_writer;
};
