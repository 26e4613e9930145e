#include "CSaveImageThread.h"

#include "PageFileNamer.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/ImageTypes.h"
#include "common/SqliteDatabase.h"
#include "common/UserLog.h"
#include "pages/PageTableSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

#include <sys/stat.h>

namespace {

std::atomic<bool> g_acceptsPages{false};
// A page has been published and not yet taken. A wake-up of mutex_save without it is a stop meant for
// another save thread (only tests ever run two in one process) and is passed on.
std::atomic<bool> g_pagePublished{false};

constexpr const char* InsertPage = "INSERT INTO scanimage(path,filename,type,resolution) VALUES(?,?,?,?);";
constexpr const char* ListedFiles = "SELECT filename FROM scanimage;";

// Paths compared as files, so "folder/" + "/name" and "folder/name" are the same page.
QString samePathKey(const QString& path) {
    return QDir::cleanPath(path);
}

} // namespace

CSaveImageThread::CSaveImageThread() : QThread(nullptr) {}

CSaveImageThread::~CSaveImageThread() {
    stop();
    quit();
    wait();
    // Pairs with the loop's last store, so the thread's end is visible here before the members go.
    (void)g_acceptsPages.load();
}

bool CSaveImageThread::acceptsPages() {
    return g_acceptsPages.load();
}

void CSaveImageThread::publishPage() {
    g_pagePublished.store(true, std::memory_order_release);
    sem_post(&mutex_save);
}

void CSaveImageThread::withdrawPage() {
    if (sem_trywait(&mutex_save) == 0)
        g_pagePublished.store(false);
}

void CSaveImageThread::SetFilenameFormat(QString format, QString dateformat, bool bDate, bool bTime,
                                         int serialnum, bool bCover) {
    mNameBefore = format;
    mDateFormat = dateformat;
    m_date = bDate;
    m_time = bTime;
    m_serial = serialnum;
    m_cover = bCover;
}

void CSaveImageThread::SetImageConfig(bool /*autormgray*/, float gamma, int filetype_index, QString filepath,
                                      int imagequality, int resolution, int rotate, bool imprevention,
                                      int& background_processing, int& background_processing_sensitivity,
                                      int& background_processing_setting) {
    m_file_path = filepath;
    setfiletype(filetype_index);
    mResolution = resolution;
    m_writer.SetImageConfig(gamma, imagequality, resolution, rotate, imprevention, background_processing,
                            background_processing_sensitivity, background_processing_setting);
}

void CSaveImageThread::stop() {
    m_bStopped = true;
    // One post wakes the loop; a second one (the destructor after close) would post a semaphore nobody
    // waits on any more. A thread that never started has nobody to wake.
    if (isRunning() && !m_stopPosted.exchange(true))
        sem_post(&mutex_save);
}

void CSaveImageThread::setClock(std::function<QDateTime()> clock) {
    m_clock = std::move(clock);
}

void CSaveImageThread::setfiletype(int index) {
    mFiletype = imageTypeName(index);
}

void CSaveImageThread::run() {
    const QString tableFile = FixedPaths::pageTableFile();
    const QString tableFolder = FixedPaths::pageTableFolder();
    g_acceptsPages = true;
    while (!m_bStopped) {
        if (sem_wait(&mutex_save) != 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (m_bStopped)
            break;
        if (!g_pagePublished.exchange(false, std::memory_order_acq_rel)) {
            sem_post(&mutex_save);
            QThread::usleep(500);
            continue;
        }
        savePage(tableFile, tableFolder);
        // Released on every path: the scan thread frees the buffer and goes on with the next page.
        sem_post(&mutex_scan);
    }
    // The semaphore stays initialised: the scan thread may still post it once while the program closes.
    g_acceptsPages = false;
}

void CSaveImageThread::savePage(const QString& tableFile, const QString& tableFolder) {
    const QString folder = m_file_path;
    const SANE_Parameters page = params;
    const unsigned char* pixels = data;
    const int size = totalsize;

    if (!QFileInfo::exists(tableFolder))
        ::mkdir(QFile::encodeName(tableFolder).constData(), 0777);

    SqliteDatabase db(tableFile);
    if (!db.isOpen() || !db.exec(PageTableSchema::CreateTable)) {
        // No name can be given without the page list, so the message names the folder the page was for.
        emit sign_saveFailed(folder, tr("The page list %1 cannot be opened (%2), so the page was not saved.")
                                         .arg(tableFile, db.lastError()));
        return;
    }

    const QString extension = PageFileNamer::extensionFor(mFiletype);
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();

    int id = m_lastId;
    {
        SqliteStatement last(db, PageTableSchema::SelectLastRow);
        const int rc = last.step();
        if (rc == SQLITE_ROW)
            id = last.columnInt(0) + 1;
        else if (rc == SQLITE_DONE)
            id = 1;
    }

    QSet<QString> listed;
    {
        SqliteStatement files(db, ListedFiles);
        while (files.step() == SQLITE_ROW)
            listed.insert(samePathKey(files.columnText(0)));
    }

    PageFileNamer::Format format;
    format.prefix = mNameBefore;
    format.dateFormat = mDateFormat;
    format.date = m_date;
    format.time = m_time;
    format.serial = m_serial;
    format.cover = m_cover;
    const QString path =
        PageFileNamer::choosePath(format, now, folder, extension, id, [&](const QString& candidate) {
            return PageFileNamer::Occupancy{QFileInfo::exists(candidate),
                                            listed.contains(samePathKey(candidate))};
        });

    const qint64 needed = qint64(page.lines) * qint64(page.bytes_per_line);
    if (!pixels || page.lines <= 0 || page.bytes_per_line <= 0 || needed > size) {
        emit sign_saveFailed(path, tr("The scanner delivered an incomplete page."));
        return;
    }

    // The file comes first: only a page whose file exists is listed, logged and reported.
    const int bpp = page.format == SANE_FRAME_GRAY ? page.depth : 24;
    const PageWriteResult written =
        m_writer.autoRemoveGray()
            ? m_writer.SaveImageFile_Autormgray(path, page.bytes_per_line, page.pixels_per_line, page.lines,
                                                bpp, pixels, size)
            : m_writer.SaveImageFile(path, page.bytes_per_line, page.pixels_per_line, page.lines, bpp, pixels,
                                     size);
    if (written.signalProgress)
        emit sign_scanProgress(-1, 100);
    if (!written.ok) {
        emit sign_saveFailed(path, written.error.isEmpty() ? tr("The page file could not be written.")
                                                           : written.error);
        return;
    }

    {
        SqliteStatement insert(db, InsertPage);
        const bool bound = insert.bind(1, folder) && insert.bind(2, path) && insert.bind(3, extension) &&
                           insert.bind(4, mResolution);
        if (!bound || insert.step() != SQLITE_DONE) {
            // The file stays where it is: the sheet is on disk even though the list does not show it.
            emit sign_saveFailed(path, tr("The page file was written, but it could not be added to the page "
                                          "list (%1).")
                                           .arg(db.lastError()));
            return;
        }
    }
    const int assigned = int(sqlite3_last_insert_rowid(db.handle()));
    if (assigned != id)
        qWarning("page table assigned id %d where %d was expected", assigned, id);
    m_lastId = assigned;
    db.close();

    UserLog::append(UserLog::savedPageEvent(path));
    emit scanAPage(assigned, path, firstImage.load());
    firstImage = false;
}
