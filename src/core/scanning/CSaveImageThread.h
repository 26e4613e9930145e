#pragma once

#include "imaging/PageImageWriter.h"

#include <QDateTime>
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
    // save thread.
    static void publishPage();
    // Takes a published page back that no save thread has taken (the save thread has ended).
    static void withdrawPage();

public Q_SLOTS:
    void setfiletype(int index);

Q_SIGNALS:
    void scanAPage(int id, QString filename, bool first);
    void sign_scanProgress(int, int);
    // A page that could not be written or recorded: the file it was meant for and the reason.
    void sign_saveFailed(QString filename, QString reason);

protected:
    void run() override;

private:
    void savePage(const QString& tableFile, const QString& tableFolder);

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
    // The id given to the previous page: kept when the last-id query fails.
    int m_lastId = 0;
    std::function<QDateTime()> m_clock;
    PageImageWriter m_writer;
};
