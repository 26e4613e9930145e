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
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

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
constexpr auto WaitStep = std::chrono::milliseconds(10);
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
    {
        // Wakes a loop that waits for the end of its batch.
        std::lock_guard<std::mutex> lock(m_lock);
        m_changed.notify_all();
    }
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
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_listerQuit = false;
        m_listerGone.clear();
    }
    try {
        m_lister = std::thread(&CSaveImageThread::listPages, this);
    } catch (const std::system_error& e) {
        // Without its lister no page could reach the table: the thread takes none, as one that never
        // started, and the scan side finds that out.
        std::fprintf(stderr, "the save thread cannot start its helper: %s\n", e.what());
        return;
    }
    g_acceptsPages = true;
    while (!m_bStopped) {
        if (!waitForWork())
            break;
        if (m_bStopped)
            break;
        if (g_pagePublished.exchange(false, std::memory_order_acq_rel))
            takePageGuarded();
        bool ending = false;
        {
            std::lock_guard<std::mutex> lock(g_handOff);
            ending = g_batchEnding;
        }
        if (!ending)
            continue;
        {
            // The scan side has read its last sheet: the batch is over once the lister has every page in
            // the table, or named.
            std::unique_lock<std::mutex> lock(m_lock);
            m_sheetOnItsWay = false;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return (m_queue.empty() && !m_holding) || m_bStopped.load(); });
        }
        if (m_bStopped)
            break;
        finishBatch();
    }
    // Closing: the lister puts the files it has at their names and lists them where it can; rows still
    // waiting for the table stay files in the save folder, named in the batch's message.
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_listerQuit = true;
        m_changed.notify_all();
    }
    m_lister.join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_holding)
            releaseLocked(m_trouble.any());
    }
    // finishBatch wakes a scan side that waits for the end of its batch; one that starts waiting after it
    // sees that this thread takes no more pages.
    finishBatch();
    // Last: the destructor pairs with this store to see the thread's end (and everything before it).
    // The semaphore stays initialised: the scan thread may still post it once while the program closes.
    g_acceptsPages = false;
}

bool CSaveImageThread::waitForWork() {
    for (;;) {
        if (sem_wait(&mutex_save) == 0)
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
    std::lock_guard<std::mutex> lock(m_lock);
    // The first page gets the id after the last page before the batch (when the table cannot say).
    m_lastId = index_pdf_ofd;
    m_seq = 0;
    m_trouble = BatchTrouble();
}

void CSaveImageThread::takePageGuarded() {
    // Nothing thrown may leave the thread (it would end the program and every page not yet listed): the
    // page being saved is lost and named in the batch's message, which ends the batch as a failed write.
    QString why;
    try {
        takePage();
        return;
    } catch (const std::bad_alloc&) {
        why = tr("there is not enough memory");
    } catch (const std::exception& e) {
        why = QString::fromLocal8Bit(e.what());
    } catch (...) {
        why = tr("an unexpected error");
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_writing) {
        noteUnwrittenLocked(m_writingPath.isEmpty() ? tr("number %1 of the batch").arg(m_holdingSeq)
                                                    : m_writingPath,
                            why, m_holdingSeq, false);
        m_opened = true;
        m_writing = false;
        releaseIfDueLocked();
    }
    m_changed.notify_all();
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

    unsigned seq = 0;
    bool afterUnwritten = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        seq = ++m_seq;
        m_holding = true;
        m_holdingOwned = bool(buffer);
        m_holdingSeq = seq;
        m_opened = false;
        m_writing = true;
        m_writingPath.clear();
        m_sheetOnItsWay = false;
        afterUnwritten = !m_trouble.unwritten.isEmpty();
    }
    // What the page came to, once nothing more is to be done with it.
    const auto done = [&](const std::function<void()>& note) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (note)
            note();
        m_opened = true;
        m_writing = false;
        releaseIfDueLocked();
        m_changed.notify_all();
    };

    if (afterUnwritten) {
        // A page file of this batch could not be written, and this sheet was already being read: it is not
        // written after it (it would fail the same way), only counted in the batch's message.
        done([&] { countNotSavedLocked(seq); });
        return;
    }
    // Named and its file opened first: a folder that takes no file (gone, read-only, replaced) is known
    // before the scan side is released to feed another sheet.
    OpenedPage opened = openPageFile(page, size, pixels);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_writingPath = opened.path;
    }
    if (!opened.file) {
        done([&] { noteUnwrittenLocked(opened.path, opened.why, seq, true); });
        return;
    }
    {
        // A page that came with its buffer is ours now: unless earlier pages wait, the scan side reads the
        // next sheet meanwhile.
        std::lock_guard<std::mutex> lock(m_lock);
        m_opened = true;
        releaseIfDueLocked();
    }

    const int bpp = page.format == SANE_FRAME_GRAY ? page.depth : 3 * page.depth;
    const PageWriteResult written =
        m_writer.autoRemoveGray()
            ? m_writer.SaveImageFile_Autormgray(opened.path, page.bytes_per_line, page.pixels_per_line,
                                                page.lines, bpp, pixels, size)
            : m_writer.SaveImageFile(opened.path, page.bytes_per_line, page.pixels_per_line, page.lines, bpp,
                                     pixels, size, opened.file.get());
    if (written.signalProgress)
        emit sign_scanProgress(-1, 100);
    // The pixels are in the file (or lost): a buffer that came with the page goes back for the next page at
    // once, not after the row.
    SparePageBuffer::giveBack(std::move(buffer), size_t(size));
    if (!written.ok) {
        opened.file.reset();
        opened.table.reset();
        done([&] { noteUnwrittenLocked(opened.path, written.error, seq, false); });
        return;
    }
    QueuedPage queued;
    queued.seq = seq;
    queued.folder = opened.folder;
    queued.path = opened.path;
    queued.extension = opened.extension;
    queued.resolution = mResolution;
    if (written.needsCommit)
        queued.file = std::move(opened.file);
    queued.table = std::move(opened.table);
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_listerGone.isEmpty()) {
        m_queue.push_back(std::move(queued));
    } else {
        // Nothing would put the file at its name.
        lock.unlock();
        queued.file.reset();
        queued.table.reset();
        lock.lock();
        noteUnwrittenLocked(queued.path, m_listerGone, seq, false);
    }
    m_writing = false;
    releaseIfDueLocked();
    m_changed.notify_all();
}

CSaveImageThread::OpenedPage CSaveImageThread::openPageFile(const SANE_Parameters& page, int size,
                                                            const unsigned char* pixels) {
    OpenedPage opened;
    opened.folder = normalisedFolder(m_file_path);
    if (!QFileInfo::exists(m_tableFolder))
        ::mkdir(QFile::encodeName(m_tableFolder).constData(), 0777);
    opened.extension = PageFileNamer::extensionFor(mFiletype);
    {
        std::lock_guard<std::mutex> use(m_tableUse);
        // Asked without waiting: a table that another program holds must not keep the page from its file.
        // The same connection then takes the page's row.
        opened.table = std::make_unique<PageTableRecorder>(m_tableFile, 0);
        PageTableRecorder& table = *opened.table;
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
        int lastId = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            lastId = m_lastId;
        }
        // The id after the previous page, or the table's next id where other rows came in meanwhile.
        const int id = std::max(table.nextId(0), lastId + 1);

        PageFileNamer::Format format;
        format.prefix = mNameBefore;
        format.dateFormat = mDateFormat;
        format.date = m_date;
        format.time = m_time;
        format.serial = m_serial;
        format.cover = m_cover;
        opened.path = PageFileNamer::choosePath(
            format, now, opened.folder, opened.extension, id, [&](const QString& candidate) {
                // A link that points nowhere takes its name too: nothing is ever written through it.
                const bool exists = StagedFile::nameTaken(candidate);
                const QString key = samePathKey(candidate);
                bool queued = false;
                bool unlisted = false;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    queued = queuedLocked(key);
                    unlisted = m_unlistedFiles.contains(key);
                }
                // A file this run could not list, or whose row is still to come, is never replaced; nor is
                // any file while the table cannot say whether it lists it.
                const bool listed =
                    unlisted || queued ||
                    (table.state() == PageTableRecorder::State::Ready ? table.lists(candidate) : exists);
                return PageFileNamer::Occupancy{exists || queued, listed,
                                                exists && StagedFile::isLink(candidate)};
            });
        std::lock_guard<std::mutex> lock(m_lock);
        m_lastId = id;
    }

    const qint64 needed = qint64(page.lines) * qint64(page.bytes_per_line);
    if (!pixels || page.lines <= 0 || page.bytes_per_line <= 0 || needed > size) {
        opened.why = tr("the scanner delivered an incomplete page");
        return opened;
    }
    auto file = std::make_unique<PageFileOutput>(opened.path);
    if (!file->open()) {
        opened.why = file->error();
        return opened;
    }
    opened.file = std::move(file);
    return opened;
}

bool CSaveImageThread::queuedLocked(const QString& key) const {
    for (const QueuedPage& page : m_queue)
        if (samePathKey(page.path) == key)
            return true;
    return false;
}

void CSaveImageThread::noteUnwrittenLocked(const QString& path, const QString& why, unsigned seq,
                                           bool atOpen) {
    g_batchFailed = true;
    // The message names the first page that could not be saved; one found later (the lister syncs a file
    // while the next is written) is a sheet scanned but not saved.
    if (!m_trouble.unwritten.isEmpty()) {
        if (seq > m_trouble.unwrittenSeq) {
            countNotSavedLocked(seq);
            return;
        }
        countNotSavedLocked(m_trouble.unwrittenSeq);
    }
    m_trouble.unwritten = path;
    m_trouble.unwrittenWhy = why.isEmpty() ? tr("the file could not be written") : why;
    m_trouble.unwrittenSeq = seq;
    m_trouble.unwrittenAtOpen = atOpen;
}

void CSaveImageThread::countNotSavedLocked(unsigned seq) {
    g_batchFailed = true;
    if (m_trouble.sheetsNotSaved == 0 || seq < m_trouble.notSavedSeq)
        m_trouble.notSavedSeq = seq;
    ++m_trouble.sheetsNotSaved;
}

void CSaveImageThread::releaseIfDueLocked() {
    if (!m_holding || !m_opened || m_rowsWaiting)
        return;
    const unsigned seq = m_holdingSeq;
    if (m_holdingOwned) {
        // Every earlier page of the batch is listed or named: what the release says about failures is then
        // all there is to know before the next sheet, and a table held meanwhile holds the sheet back.
        if (!m_queue.empty() && m_queue.front().seq < seq)
            return;
        const bool ownFileFailed =
            !m_trouble.unwritten.isEmpty() && m_trouble.unwrittenSeq == seq && m_trouble.unwrittenAtOpen;
        releaseLocked(m_trouble.before(seq) || ownFileFailed);
        m_sheetOnItsWay = true;
        return;
    }
    // A page without its buffer stays the scan side's until it is saved and listed.
    if (m_writing || (!m_queue.empty() && m_queue.front().seq <= seq))
        return;
    releaseLocked(m_trouble.any());
}

void CSaveImageThread::releaseLocked(bool failed) {
    m_holding = false;
    g_failedAtRelease = failed;
    sem_post(&mutex_scan);
}

void CSaveImageThread::listPages() {
    try {
        listUntilQuit();
    } catch (const std::exception& e) {
        // Out of memory, as a rule. The pages still queued are lost or unlisted, each named in the batch's
        // message, and so is every later page of the run: none can reach the table now.
        std::fprintf(stderr, "the save thread's helper stopped: %s\n", e.what());
        std::unique_lock<std::mutex> lock(m_lock);
        m_listerGone =
            tr("the program could not go on saving pages (%1)").arg(QString::fromLocal8Bit(e.what()));
        for (QueuedPage& page : m_queue) {
            if (page.file || page.committing)
                noteUnwrittenLocked(page.path, m_listerGone, page.seq, false);
            else
                giveUpLocked(page, m_listerGone);
        }
        std::deque<QueuedPage> gone;
        gone.swap(m_queue);
        endTableWaitLocked(lock);
        releaseIfDueLocked();
        m_changed.notify_all();
        lock.unlock();
    }
}

void CSaveImageThread::listUntilQuit() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (commitNextLocked(lock) || listFrontLocked(lock))
            continue;
        if (m_rowsWaiting) {
            tableBusyLocked(lock);
            if (!m_rowsWaiting)
                continue;
            // Tried again after a pause, or at once when the next page comes.
            m_changed.wait_for(lock, WaitStep);
            m_retryAfterPause = false;
            continue;
        }
        if (m_queue.empty() && m_listerQuit)
            return;
        m_changed.wait(lock);
    }
}

bool CSaveImageThread::commitNextLocked(std::unique_lock<std::mutex>& lock) {
    auto next = m_queue.begin();
    while (next != m_queue.end() && !next->file)
        ++next;
    if (next == m_queue.end())
        return false;
    const unsigned seq = next->seq;
    if (!m_trouble.unwritten.isEmpty() && m_trouble.unwrittenSeq < seq) {
        // An earlier file of this batch could not be saved: this one is not put after it (it would fail the
        // same way), only counted as a sheet scanned but not saved.
        next->file.reset();
        m_queue.erase(next);
        countNotSavedLocked(seq);
        releaseIfDueLocked();
        m_changed.notify_all();
        return true;
    }
    std::unique_ptr<PageFileOutput> file = std::move(next->file);
    const QString path = next->path;
    next->committing = true;
    lock.unlock();
    // The file's sync and rename: the writer meanwhile encodes the next page.
    const bool committed = file->commit();
    const QString why = file->error();
    file.reset();
    lock.lock();
    for (auto page = m_queue.begin(); page != m_queue.end(); ++page) {
        if (page->seq != seq)
            continue;
        page->committing = false;
        if (!committed) {
            m_queue.erase(page);
            noteUnwrittenLocked(path, why, seq, false);
        }
        break;
    }
    releaseIfDueLocked();
    m_changed.notify_all();
    return true;
}

bool CSaveImageThread::listFrontLocked(std::unique_lock<std::mutex>& lock) {
    if (m_queue.empty() || m_retryAfterPause)
        return false;
    QueuedPage& front = m_queue.front();
    // A row only for a file that is on disk under its name.
    if (front.file || front.committing)
        return false;
    if (!m_trouble.unlisted.isEmpty()) {
        // The table refused a row of this batch: the later pages are not offered to it, so every file of the
        // batch without its row is named in the same message.
        giveUpLocked(front, m_trouble.unlistedWhy);
        m_queue.pop_front();
        if (m_queue.empty())
            endTableWaitLocked(lock);
        releaseIfDueLocked();
        m_changed.notify_all();
        return true;
    }
    std::unique_ptr<PageTableRecorder> table = std::move(front.table);
    const QString folder = front.folder;
    const QString path = front.path;
    const QString extension = front.extension;
    const int resolution = front.resolution;
    lock.unlock();
    PageTableRecorder::Insert recorded = PageTableRecorder::Insert::Failed;
    QString why;
    int assigned = 0;
    {
        std::lock_guard<std::mutex> use(m_tableUse);
        // The page's own connection, or a fresh one where the table was held or missing when it was named.
        if (!table || table->state() != PageTableRecorder::State::Ready)
            table = std::make_unique<PageTableRecorder>(m_tableFile, InsertPatienceMs);
        table->setPatience(InsertPatienceMs);
        recorded = table->insert(folder, path, extension, resolution);
        why = table->error();
        assigned = table->insertedId();
        // Every page-table operation closes the table again.
        table.reset();
    }
    if (recorded == PageTableRecorder::Insert::Done) {
        UserLog::append(UserLog::savedPageEvent(path));
        emit scanAPage(assigned, path, firstImage.load());
        firstImage = false;
    }
    lock.lock();
    if (recorded == PageTableRecorder::Insert::Busy) {
        // Another program holds the table.
        m_rowsWaiting = true;
        m_retryAfterPause = true;
        if (!m_waitingSince.isValid())
            m_waitingSince.start();
        return false;
    }
    if (recorded == PageTableRecorder::Insert::Failed) {
        giveUpLocked(m_queue.front(), why);
    } else {
        m_lastId = std::max(m_lastId, assigned);
    }
    m_queue.pop_front();
    // Rows that waited go in one after another; the wait is over once none is left.
    if (m_queue.empty() || !m_rowsWaiting)
        endTableWaitLocked(lock);
    releaseIfDueLocked();
    m_changed.notify_all();
    return true;
}

void CSaveImageThread::tableBusyLocked(std::unique_lock<std::mutex>& lock) {
    if (m_listerQuit) {
        giveUpWaitingLocked(lock,
                            tr("the program was closed while the page list %1 was in use by another program")
                                .arg(m_tableFile));
        return;
    }
    if (cancel_scan.load()) {
        giveUpWaitingLocked(lock, tr("the page list %1 stayed in use by another program").arg(m_tableFile));
        return;
    }
    // Told once the usual busy time has passed, and only once the sheet the scanner was reading has come
    // in and been written, and every file is on disk under its name: from then on no sheet is fed until
    // the rows are in.
    if (m_announced || m_sheetOnItsWay || m_writing ||
        m_waitingSince.elapsed() < SqliteDatabase::BusyTimeoutMs)
        return;
    QStringList files;
    for (const QueuedPage& page : m_queue) {
        if (page.file || page.committing)
            return;
        files << page.path;
    }
    m_announced = true;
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
    lock.unlock();
    emit sign_pageTableBusy(true, message);
    lock.lock();
}

void CSaveImageThread::giveUpLocked(QueuedPage& page, const QString& why) {
    if (m_trouble.unlisted.isEmpty()) {
        m_trouble.unlistedWhy = why;
        m_trouble.unlistedSeq = page.seq;
    }
    m_unlistedFiles.insert(samePathKey(page.path));
    m_trouble.unlisted << page.path;
    g_batchFailed = true;
    // The file is a saved page all the same: the log says where it is.
    UserLog::append(UserLog::savedPageEvent(page.path));
}

void CSaveImageThread::giveUpWaitingLocked(std::unique_lock<std::mutex>& lock, const QString& why) {
    // The files on disk are named now; any still to be synced follow them into the same message.
    while (!m_queue.empty() && !m_queue.front().file && !m_queue.front().committing) {
        giveUpLocked(m_queue.front(), why);
        m_queue.pop_front();
    }
    endTableWaitLocked(lock);
    releaseIfDueLocked();
    m_changed.notify_all();
}

void CSaveImageThread::endTableWaitLocked(std::unique_lock<std::mutex>& lock) {
    m_rowsWaiting = false;
    m_retryAfterPause = false;
    m_waitingSince.invalidate();
    if (m_announced) {
        m_announced = false;
        lock.unlock();
        emit sign_pageTableBusy(false, QString());
        lock.lock();
    }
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
    QString first;
    QString message;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_trouble.any()) {
            first = !m_trouble.unlisted.isEmpty() ? m_trouble.unlisted.first() : m_trouble.unwritten;
            message = composeTrouble();
        }
        m_trouble = BatchTrouble();
    }
    if (!message.isEmpty())
        emit sign_saveFailed(first, message);
    m_batchStarted = false;
    {
        std::lock_guard<std::mutex> lock(g_handOff);
        g_batchEnding = false;
    }
    g_batchFinished.notify_all();
}
