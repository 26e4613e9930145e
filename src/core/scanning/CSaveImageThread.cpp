#include "CSaveImageThread.h"

#include "PageFileNamer.h"
#include "PageTableRecorder.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/ImageTypes.h"
#include "common/SqliteDatabase.h"
#include "common/StagedFile.h"
#include "common/UserLog.h"
#include "imaging/PageFileOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include <sys/stat.h>

namespace {

std::atomic<bool> g_acceptsPages{false};
// A page has been published and not yet taken. A wake-up of mutex_save without one (the end of a batch, a
// stop, or one that an earlier save thread of this process never took) is no page.
std::atomic<bool> g_pagePublished{false};
// A page of the current batch could not be saved or listed.
std::atomic<bool> g_batchFailed{false};
// Whether the batch had failed when the save thread last released the scan side: fixed before the
// release and not changed before the next one, so the scan side decides on the next sheet from what was
// known at its release, not from what the save thread finds out a moment later.
std::atomic<bool> g_failedAtRelease{false};
// Counts batches, so the save thread can tell a new one from the last.
std::atomic<unsigned> g_batch{0};

// The buffer of the published page, when the scan side hands it over with the page, and the end of a
// batch that the scan side waits on.
std::mutex g_handOff;
std::condition_variable g_batchFinished;
PageBuffer g_handedBuffer;
bool g_batchEnding = false;

// While rows wait for a held page table, the table is tried again after this pause (or at once when the
// next page comes).
constexpr int WaitStepMs = 10;
// One attempt at the rows waits this long at most for the table.
constexpr int InsertPatienceMs = 50;
// How often the scan side, waiting for the end of its batch, looks whether the save thread is still there.
constexpr auto EndCheck = std::chrono::milliseconds(200);

// Paths compared as files, so "folder/" + "/name" and "folder/name" are the same page.
QString samePathKey(const QString& path) {
    return QDir::cleanPath(path);
}

// "a", "a and b", "a, b and c".
QString listOfFiles(const QStringList& files) {
    if (files.size() < 2)
        return files.value(0);
    return QStringList(files.mid(0, files.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           files.last();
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

QString CSaveImageThread::normalisedFolder(const QString& folder) {
    return folder.isEmpty() ? folder : QDir::cleanPath(folder);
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

void CSaveImageThread::beginBatch() {
    g_batchFailed.store(false);
    g_failedAtRelease.store(false);
    ++g_batch;
}

void CSaveImageThread::endBatch() {
    {
        std::lock_guard<std::mutex> lock(g_handOff);
        g_batchEnding = true;
    }
    sem_post(&mutex_save);
    std::unique_lock<std::mutex> lock(g_handOff);
    while (g_batchEnding) {
        // A save thread that has ended finishes no batch.
        if (!g_acceptsPages.load()) {
            g_batchEnding = false;
            break;
        }
        g_batchFinished.wait_for(lock, EndCheck);
    }
}

bool CSaveImageThread::batchFailed() {
    return g_batchFailed.load();
}

bool CSaveImageThread::failedWhenReleased() {
    return g_failedAtRelease.load();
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
    // Once here, so names, rows, messages and the log never show a doubled separator.
    m_file_path = normalisedFolder(filepath);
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
    m_tableFile = FixedPaths::pageTableFile();
    m_tableFolder = FixedPaths::pageTableFolder();
    g_acceptsPages = true;
    while (!m_bStopped) {
        if (!waitForWork())
            break;
        if (m_bStopped)
            break;
        if (g_pagePublished.exchange(false, std::memory_order_acq_rel))
            takePage();
        if (!m_waiting.empty())
            listWaitingRows();
        bool ending = false;
        {
            std::lock_guard<std::mutex> lock(g_handOff);
            ending = g_batchEnding;
        }
        if (ending) {
            // The scan side has read its last sheet.
            m_sheetOnItsWay = false;
            if (m_waiting.empty() && !m_holding)
                finishBatch();
        }
    }
    // Closing: rows still waiting stay files in the save folder, named in the batch's message.
    if (!m_waiting.empty())
        giveUpWaitingRows(tr("the program was closed while the page list %1 was in use by another program")
                              .arg(m_tableFile));
    if (m_holding)
        releaseScanSide();
    // finishBatch wakes a scan side that waits for the end of its batch; one that starts waiting after it
    // sees that this thread takes no more pages.
    finishBatch();
    // Last: the destructor pairs with this store to see the thread's end (and everything before it).
    // The semaphore stays initialised: the scan thread may still post it once while the program closes.
    g_acceptsPages = false;
}

bool CSaveImageThread::waitForWork() {
    for (;;) {
        int rc = 0;
        if (m_waiting.empty()) {
            rc = sem_wait(&mutex_save);
        } else {
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += long(WaitStepMs) * 1000 * 1000;
            if (until.tv_nsec >= 1000000000L) {
                until.tv_sec += 1;
                until.tv_nsec -= 1000000000L;
            }
            rc = sem_timedwait(&mutex_save, &until);
        }
        if (rc == 0 || errno == ETIMEDOUT)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void CSaveImageThread::startBatchIfNew() {
    const unsigned batch = g_batch.load();
    if (m_batchStarted && batch == m_batch)
        return;
    m_batch = batch;
    m_batchStarted = true;
    // The first page gets the id after the last page before the batch (when the table cannot say).
    m_lastId = index_pdf_ofd;
    m_trouble = BatchTrouble();
}

void CSaveImageThread::releaseScanSide() {
    m_holding = false;
    g_failedAtRelease = m_trouble.any();
    sem_post(&mutex_scan);
}

void CSaveImageThread::takePage() {
    startBatchIfNew();
    PageBuffer buffer;
    {
        std::lock_guard<std::mutex> lock(g_handOff);
        buffer = std::move(g_handedBuffer);
    }
    // Copied before the scan side may go on and publish the next page.
    const SANE_Parameters page = params;
    const unsigned char* pixels = data;
    const int size = totalsize;
    m_sheetOnItsWay = false;
    m_holding = true;

    if (!m_trouble.unwritten.isEmpty()) {
        // A page file of this batch could not be written, and this sheet was already being read: it is not
        // written after it (it would fail the same way), only counted in the batch's message.
        ++m_trouble.sheetsNotSaved;
        buffer.reset();
        releaseScanSide();
        return;
    }
    // Named and its file opened first: a folder that takes no file (gone, read-only, replaced) is known
    // before the scan side is released to feed another sheet.
    std::unique_ptr<PageFileOutput> out;
    const QString path = openPageFile(page, size, pixels, out);
    if (out) {
        // A page that came with its buffer is ours now: while nothing of the batch waits or went wrong, the
        // scan side reads the next sheet meanwhile.
        if (buffer && m_waiting.empty() && !m_trouble.any()) {
            releaseScanSide();
            m_sheetOnItsWay = true;
        }
        writePage(path, page, pixels, size, *out);
    }
    // The pixels are in the file (or lost): the buffer goes back for the next page at once, not after the
    // row.
    SparePageBuffer::giveBack(std::move(buffer), size_t(size));
    out.reset();
    listWaitingRows();
    // Every page-table operation closes the table again.
    m_table.reset();
}

QString CSaveImageThread::openPageFile(const SANE_Parameters& page, int size, const unsigned char* pixels,
                                       std::unique_ptr<PageFileOutput>& out) {
    const QString folder = normalisedFolder(m_file_path);
    if (!QFileInfo::exists(m_tableFolder))
        ::mkdir(QFile::encodeName(m_tableFolder).constData(), 0777);

    // Asked without waiting: a table that another program holds must not keep the page from its file. The
    // same connection then takes the page's row.
    m_table = std::make_unique<PageTableRecorder>(m_tableFile, 0);
    PageTableRecorder& table = *m_table;
    const QString extension = PageFileNamer::extensionFor(mFiletype);
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    // The id after the previous page, or the table's next id where other rows came in meanwhile.
    const int id = std::max(table.nextId(0), m_lastId + 1);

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
            const QString key = samePathKey(candidate);
            bool waiting = false;
            for (const WaitingRow& row : m_waiting)
                waiting = waiting || samePathKey(row.path) == key;
            // A file this run could not list, or whose row still waits, is never replaced; nor is any file
            // while the table cannot say whether it lists it.
            const bool listed =
                m_unlistedFiles.contains(key) || waiting ||
                (table.state() == PageTableRecorder::State::Ready ? table.lists(candidate) : exists);
            return PageFileNamer::Occupancy{exists, listed, exists && StagedFile::isLink(candidate)};
        });
    m_lastId = id;
    m_pageFolder = folder;
    m_pageExtension = extension;

    const qint64 needed = qint64(page.lines) * qint64(page.bytes_per_line);
    if (!pixels || page.lines <= 0 || page.bytes_per_line <= 0 || needed > size) {
        noteUnwritten(path, tr("the scanner delivered an incomplete page"));
        return path;
    }
    auto file = std::make_unique<PageFileOutput>(path);
    if (!file->open()) {
        noteUnwritten(path, file->error());
        return path;
    }
    out = std::move(file);
    return path;
}

void CSaveImageThread::noteUnwritten(const QString& path, const QString& why) {
    m_trouble.unwritten = path;
    m_trouble.unwrittenWhy = why.isEmpty() ? tr("the file could not be written") : why;
    g_batchFailed = true;
}

void CSaveImageThread::writePage(const QString& path, const SANE_Parameters& page,
                                 const unsigned char* pixels, int size, PageFileOutput& out) {
    const int bpp = page.format == SANE_FRAME_GRAY ? page.depth : 3 * page.depth;
    const PageWriteResult written =
        m_writer.autoRemoveGray()
            ? m_writer.SaveImageFile_Autormgray(path, page.bytes_per_line, page.pixels_per_line, page.lines,
                                                bpp, pixels, size)
            : m_writer.SaveImageFile(path, page.bytes_per_line, page.pixels_per_line, page.lines, bpp, pixels,
                                     size, &out);
    if (written.signalProgress)
        emit sign_scanProgress(-1, 100);
    if (!written.ok) {
        noteUnwritten(path, written.error);
        return;
    }
    m_waiting.push_back({m_pageFolder, path, m_pageExtension, mResolution});
}

void CSaveImageThread::listWaitingRows() {
    if (!m_waiting.empty() && !m_trouble.unlisted.isEmpty()) {
        // The table refused a row of this batch: the later pages are not offered to it, so every file of
        // the batch without its row is named in the same message.
        giveUpWaitingRows(m_trouble.unlistedWhy);
        return;
    }
    if (!m_waiting.empty()) {
        // The page's own connection, or a fresh one for rows that wait.
        std::unique_ptr<PageTableRecorder> connection = std::move(m_table);
        if (!connection || connection->state() != PageTableRecorder::State::Ready)
            connection = std::make_unique<PageTableRecorder>(m_tableFile, InsertPatienceMs);
        connection->setPatience(InsertPatienceMs);
        PageTableRecorder& table = *connection;
        while (!m_waiting.empty()) {
            const WaitingRow& row = m_waiting.front();
            const PageTableRecorder::Insert recorded =
                table.insert(row.folder, row.path, row.extension, row.resolution);
            if (recorded == PageTableRecorder::Insert::Busy)
                break;
            if (recorded == PageTableRecorder::Insert::Failed) {
                giveUpWaitingRows(table.error());
                return;
            }
            const int assigned = table.insertedId();
            m_lastId = std::max(m_lastId, assigned);
            UserLog::append(UserLog::savedPageEvent(row.path));
            const QString path = row.path;
            m_waiting.pop_front();
            emit scanAPage(assigned, path, firstImage.load());
            firstImage = false;
        }
    }
    if (m_waiting.empty()) {
        endTableWait();
        return;
    }

    // Another program holds the table.
    if (!m_waitingSince.isValid())
        m_waitingSince.start();
    if (cancel_scan.load() || m_bStopped.load()) {
        giveUpWaitingRows(tr("the page list %1 stayed in use by another program").arg(m_tableFile));
        return;
    }
    // Told once the usual busy time has passed, and only once the sheet the scanner was reading has come
    // in and been written: from then on no sheet is fed until the rows are in.
    if (!m_announced && !m_sheetOnItsWay && m_waitingSince.elapsed() >= SqliteDatabase::BusyTimeoutMs) {
        m_announced = true;
        QStringList files;
        for (const WaitingRow& row : m_waiting)
            files << row.path;
        const QString message =
            files.size() == 1
                ? tr("The page list %1 is in use by another program. The page %2 is saved and will be added "
                     "to the list as soon as the page list is free; no further sheet is fed until then. "
                     "Cancel stops scanning and leaves the page in the save folder.")
                      .arg(m_tableFile, files.first())
                : tr("The page list %1 is in use by another program. The pages %2 are saved and will be "
                     "added "
                     "to the list as soon as the page list is free; no further sheet is fed until then. "
                     "Cancel stops scanning and leaves the pages in the save folder.")
                      .arg(m_tableFile, listOfFiles(files));
        emit sign_pageTableBusy(true, message);
    }
}

void CSaveImageThread::giveUpWaitingRows(const QString& why) {
    if (m_trouble.unlisted.isEmpty())
        m_trouble.unlistedWhy = why;
    for (const WaitingRow& row : m_waiting) {
        m_unlistedFiles.insert(samePathKey(row.path));
        m_trouble.unlisted << row.path;
        // The file is a saved page all the same: the log says where it is.
        UserLog::append(UserLog::savedPageEvent(row.path));
    }
    m_waiting.clear();
    g_batchFailed = true;
    endTableWait();
}

void CSaveImageThread::endTableWait() {
    if (m_announced) {
        m_announced = false;
        emit sign_pageTableBusy(false, QString());
    }
    m_waitingSince.invalidate();
    if (m_holding)
        releaseScanSide();
}

QString CSaveImageThread::composeTrouble() const {
    const BatchTrouble& t = m_trouble;
    QStringList sentences;
    if (t.unlisted.size() == 1)
        sentences << tr("The page %1 was saved, but it could not be added to the page list: %2.")
                         .arg(t.unlisted.first(), t.unlistedWhy);
    else if (t.unlisted.size() > 1)
        sentences << tr("The pages %1 were saved, but they could not be added to the page list: %2.")
                         .arg(listOfFiles(t.unlisted), t.unlistedWhy);
    if (!t.unwritten.isEmpty())
        sentences << tr("The page %1 could not be saved: %2.").arg(t.unwritten, t.unwrittenWhy);

    QString what = tr("Scanning was stopped");
    if (t.sheetsNotSaved == 1)
        what += tr("; the next sheet was scanned but not saved");
    else if (t.sheetsNotSaved > 1)
        what += tr("; the next %1 sheets were scanned but not saved").arg(t.sheetsNotSaved);
    if (t.unlisted.size() == 1)
        what += tr("; the file stays in the save folder");
    else if (t.unlisted.size() > 1)
        what += tr("; the files stay in the save folder");
    const int rescan = (t.unwritten.isEmpty() ? 0 : 1) + t.sheetsNotSaved;
    if (rescan == 1)
        what += tr("; scan this sheet again");
    else if (rescan == 2)
        what += tr("; scan both sheets again");
    else if (rescan > 2)
        what += tr("; scan these %1 sheets again").arg(rescan);
    sentences << what + QLatin1Char('.');
    return sentences.join(QLatin1Char(' '));
}

void CSaveImageThread::finishBatch() {
    if (m_trouble.any()) {
        const QString first =
            !m_trouble.unlisted.isEmpty() ? m_trouble.unlisted.first() : m_trouble.unwritten;
        emit sign_saveFailed(first, composeTrouble());
    }
    m_trouble = BatchTrouble();
    m_batchStarted = false;
    {
        std::lock_guard<std::mutex> lock(g_handOff);
        g_batchEnding = false;
    }
    g_batchFinished.notify_all();
}
