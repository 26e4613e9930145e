#include "CSaveImageThread.h"

#include "PageFileNamer.h"
#include "PageTableRecorder.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/ImageTypes.h"
#include "common/StagedFile.h"
#include "common/UserLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

namespace {

std::atomic<bool> g_acceptsPages{false};
// A page has been published and not yet taken. A wake-up of mutex_save without one (a stop that an
// earlier save thread of this process never took) is no page.
std::atomic<bool> g_pagePublished{false};
// A page of the current batch could not be saved or listed.
std::atomic<bool> g_batchFailed{false};
// Counts batches, so the save thread can tell a new one from the last.
std::atomic<unsigned> g_batch{0};

// The buffer of the published page, when the scan side hands it over with the page, and whether a taken
// page is still being saved.
std::mutex g_handOff;
std::condition_variable g_pageSaved;
PageBuffer g_handedBuffer;
bool g_saving = false;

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

void CSaveImageThread::publishPage(PageBuffer buffer) {
    {
        std::lock_guard<std::mutex> lock(g_handOff);
        g_handedBuffer = std::move(buffer);
    }
    g_pagePublished.store(true, std::memory_order_release);
    sem_post(&mutex_save);
}

void CSaveImageThread::publishPage() {
    publishPage(PageBuffer());
}

void CSaveImageThread::withdrawPage() {
    if (sem_trywait(&mutex_save) == 0) {
        g_pagePublished.store(false);
        std::lock_guard<std::mutex> lock(g_handOff);
        g_handedBuffer.reset();
    }
}

void CSaveImageThread::waitUntilSaved() {
    std::unique_lock<std::mutex> lock(g_handOff);
    g_pageSaved.wait(lock, [] { return !g_saving; });
}

void CSaveImageThread::beginBatch() {
    g_batchFailed.store(false);
    ++g_batch;
}

bool CSaveImageThread::batchFailed() {
    return g_batchFailed.load();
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
        if (!g_pagePublished.exchange(false, std::memory_order_acq_rel))
            continue;
        PageBuffer buffer;
        {
            std::lock_guard<std::mutex> lock(g_handOff);
            buffer = std::move(g_handedBuffer);
            g_saving = true;
        }
        // Copied before the scan side may go on and publish the next page.
        const SANE_Parameters page = params;
        const unsigned char* pixels = data;
        const int size = totalsize;
        // A page that came with its buffer is ours now: the scan side reads the next sheet meanwhile.
        const bool taken = bool(buffer);
        if (taken)
            sem_post(&mutex_scan);
        savePage(tableFile, tableFolder, page, pixels, size, std::move(buffer));
        {
            std::lock_guard<std::mutex> lock(g_handOff);
            g_saving = false;
        }
        g_pageSaved.notify_all();
        // Released on every path: the scan thread frees its buffer and goes on with the next page.
        if (!taken)
            sem_post(&mutex_scan);
    }
    // The semaphore stays initialised: the scan thread may still post it once while the program closes.
    g_acceptsPages = false;
}

void CSaveImageThread::savePage(const QString& tableFile, const QString& tableFolder,
                                const SANE_Parameters& page, const unsigned char* pixels, int size,
                                PageBuffer buffer) {
    const QString folder = m_file_path;
    // The names this batch failed to write; a new batch starts afresh.
    if (g_batch.load() != m_failedBatch) {
        m_failed.clear();
        m_failedBatch = g_batch.load();
    }

    if (!QFileInfo::exists(tableFolder))
        ::mkdir(QFile::encodeName(tableFolder).constData(), 0777);

    PageTableRecorder table(tableFile);
    const QString extension = PageFileNamer::extensionFor(mFiletype);
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();

    // While the table cannot be read the page still gets the id it is due: the one after the previous
    // page of the batch, or after the last page before the batch.
    const int id = table.nextId((firstImage ? index_pdf_ofd : m_lastId) + 1);

    PageFileNamer::Format format;
    format.prefix = mNameBefore;
    format.dateFormat = mDateFormat;
    format.date = m_date;
    format.time = m_time;
    format.serial = m_serial;
    format.cover = m_cover;
    const QString path =
        PageFileNamer::choosePath(format, now, folder, extension, id, [&](const QString& candidate) {
            // A link that points nowhere takes its name too: nothing is ever written through it.
            const bool exists = StagedFile::nameTaken(candidate);
            // A file this run could not list is never replaced; nor is any file while the table cannot
            // say whether it lists it.
            // Nor is a name this batch failed to write given again: the next page would only fail the same
            // way under the same name.
            const bool listed =
                m_unlisted.contains(samePathKey(candidate)) || m_failed.contains(samePathKey(candidate)) ||
                (table.state() == PageTableRecorder::State::Ready ? table.lists(candidate) : exists);
            return PageFileNamer::Occupancy{exists, listed, exists && StagedFile::isLink(candidate)};
        });

    const qint64 needed = qint64(page.lines) * qint64(page.bytes_per_line);
    if (!pixels || page.lines <= 0 || page.bytes_per_line <= 0 || needed > size) {
        m_failed.insert(samePathKey(path));
        g_batchFailed = true;
        emit sign_saveFailed(path, tr("The page %1 could not be saved: the scanner delivered an incomplete "
                                      "page. Scanning was stopped; scan this sheet again.")
                                       .arg(path));
        return;
    }

    // The file comes first: the sheet is safe on disk before the table is asked to list it.
    const int bpp = page.format == SANE_FRAME_GRAY ? page.depth : 3 * page.depth;
    const PageWriteResult written =
        m_writer.autoRemoveGray()
            ? m_writer.SaveImageFile_Autormgray(path, page.bytes_per_line, page.pixels_per_line, page.lines,
                                                bpp, pixels, size)
            : m_writer.SaveImageFile(path, page.bytes_per_line, page.pixels_per_line, page.lines, bpp, pixels,
                                     size);
    // The pixels are in the file (or lost): their memory goes at once, not after the row.
    buffer.reset();
    if (written.signalProgress)
        emit sign_scanProgress(-1, 100);
    if (!written.ok) {
        m_failed.insert(samePathKey(path));
        g_batchFailed = true;
        const QString why = written.error.isEmpty() ? tr("the file could not be written") : written.error;
        emit sign_saveFailed(path, tr("The page %1 could not be saved: %2. Scanning was stopped; scan this "
                                      "sheet again.")
                                       .arg(path, why));
        return;
    }

    const std::function<void()> onBusy = [&] {
        emit sign_pageTableBusy(true, tr("The page list %1 is in use by another program. The page %2 is "
                                         "saved and will be added to the list as soon as the page list is "
                                         "free; no further sheet is fed until then. Cancel stops scanning "
                                         "and leaves the page in the save folder.")
                                          .arg(tableFile, path));
    };
    // Waiting ends when the user stops the batch or the program closes.
    const std::function<bool()> keepWaiting = [this] { return !cancel_scan.load() && !m_bStopped.load(); };
    const PageTableRecorder::Insert recorded =
        table.insert(folder, path, extension, mResolution, onBusy, keepWaiting);
    if (table.waitedForTable())
        emit sign_pageTableBusy(false, QString());
    if (recorded == PageTableRecorder::Insert::GaveUp) {
        reportUnlisted(path, tr("the page list %1 stayed in use by another program").arg(tableFile));
        return;
    }
    if (recorded == PageTableRecorder::Insert::Failed) {
        reportUnlisted(path, table.error());
        return;
    }
    const int assigned = table.insertedId();
    if (assigned != id)
        qWarning("page table assigned id %d where %d was expected", assigned, id);
    m_lastId = assigned;

    UserLog::append(UserLog::savedPageEvent(path));
    emit scanAPage(assigned, path, firstImage.load());
    firstImage = false;
}

void CSaveImageThread::reportUnlisted(const QString& path, const QString& why) {
    m_unlisted.insert(samePathKey(path));
    g_batchFailed = true;
    // The file is a saved page all the same: the log says where it is.
    UserLog::append(UserLog::savedPageEvent(path));
    emit sign_saveFailed(path, tr("The page %1 was saved, but it could not be added to the page list: %2. "
                                  "Scanning was stopped; the file stays in the save folder.")
                                   .arg(path, why));
}
