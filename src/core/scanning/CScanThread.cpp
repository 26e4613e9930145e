#include "CScanThread.h"

#include "CSaveImageThread.h"
#include "PageReader.h"
#include "PaperSource.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/ImageTypes.h"
#include "common/SqliteDatabase.h"
#include "common/TemporaryBeside.h"
#include "common/UserLog.h"
#include "pages/PageTableSchema.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Re-opens after a communication error that one batch may make before it gives up.
constexpr int MaxReopens = 4;
// Re-open answer poll: 100 pauses of 100 ms.
constexpr int ReopenPolls = 100;
constexpr unsigned long ReopenPollMs = 100;
// How often a page hand-off looks whether the save thread is still there.
constexpr long HandOffCheckNs = 200L * 1000 * 1000;
// The maker's backend reports a paper-length error with this status.
constexpr int StatusLengthDetection = 100;

// Clears the hand-off pointer when the page's buffer goes, so `data` never points at freed bytes.
struct ClearDataOnExit {
    ~ClearDataOnExit() { data = nullptr; }
};

unsigned maxChannel(unsigned r, unsigned g, unsigned b) {
    return r > g ? (r > b ? r : b) : (g > b ? g : b);
}
unsigned minChannel(unsigned r, unsigned g, unsigned b) {
    return r < g ? (r < b ? r : b) : (g < b ? g : b);
}

bool isRgb8(const SANE_Parameters& p) {
    return p.format != SANE_FRAME_GRAY && p.depth == 8 && p.lines > 0 && p.pixels_per_line > 0 &&
           p.bytes_per_line >= 3 * p.pixels_per_line;
}

} // namespace

CScanThread::CScanThread() : QThread(nullptr) {}

CScanThread::~CScanThread() {
    stop();
    quit();
    wait();
    // QThread::wait() synchronises inside Qt; taking the lock the thread released last makes the thread's
    // end visible here too (and to the thread checker) before the members go.
    std::lock_guard<std::mutex> lock(scan_mutex);
}

void CScanThread::setDevice(void* dev) {
    mDevice = dev;
}

void CScanThread::setfiletype(int index) {
    mFiletype = imageTypeName(index);
}

void CScanThread::setColorDetection(bool b) {
    m_autoColorDetection = b;
}

void CScanThread::setCropDeskew(int b) {
    mCropDeskew = b;
}

void CScanThread::setMultiStream(bool b) {
    m_Multistream = b;
}

void CScanThread::stop() {
    // Under the lock, so a stop that arrives while the thread is about to wait is not lost.
    std::lock_guard<std::mutex> lock(scan_mutex);
    m_bStopped = true;
    scan_mutex_wait.notify_all();
}

bool CScanThread::requestBatch() {
    std::lock_guard<std::mutex> lock(scan_mutex);
    if (m_pending || m_running || m_bStopped)
        return false;
    if (!m_scanSemaphoreReady) {
        sem_init(&mutex_scan, 0, 0);
        m_scanSemaphoreReady = true;
    }
    m_pending = true;
    m_pendingFlag = true;
    scan_mutex_wait.notify_all();
    return true;
}

bool CScanThread::isBatchRunning() const {
    return m_pendingFlag.load() || m_running.load();
}

void CScanThread::cancel_convert() {
    m_cancel_convert = true;
}

void CScanThread::run() {
    std::unique_lock<std::mutex> lock(scan_mutex);
    for (;;) {
        scan_mutex_wait.wait(lock, [this] { return m_pending || m_bStopped; });
        m_count = 0;
        if (m_bStopped)
            return;
        m_running = true;
        m_pending = false;
        m_pendingFlag = false;
        lock.unlock();

        runBatchGuarded();

        lock.lock();
        // The next request initialises it again, with a count of 0.
        if (m_scanSemaphoreReady) {
            sem_destroy(&mutex_scan);
            m_scanSemaphoreReady = false;
        }
        m_running = false;
    }
}

void CScanThread::runBatchGuarded() {
    // Nothing thrown may leave the thread (it would end the program and every page not yet listed): the
    // batch ends as one that ran out of memory, the pages already saved stay, and a delayed scan stops.
    try {
        runBatch();
        return;
    } catch (...) {
    }
    cancelDevice();
    CSaveImageThread::endBatch();
    firstImage = false;
    cancel_scan = false;
    m_cancel_scan = false;
    emit test_progress(false);
    emit sane_status_no_mem();
    emit sign_delayScan(true);
    SparePageBuffer::drop();
}

void CScanThread::cancelDevice() {
    if (mDevice)
        sane_cancel(mDevice);
}

void CScanThread::closeDevice() {
    if (mDevice)
        sane_close(mDevice);
    device = nullptr;
    mDevice = nullptr;
}

bool CScanThread::prepareTable(SqliteDatabase& db) {
    const QString file = FixedPaths::pageTableFile();
    const auto refuse = [&](const QString& why) {
        emit sign_pageTableUnusable(
            tr("The page list %1 cannot be used: %2. Scanning was not started; no sheet was fed.")
                .arg(file, why));
        return false;
    };
    if (!db.open(file))
        return refuse(db.lastErrorWithCause());
    // Created first, so that the highest id is read from a table that surely exists (empty: 0).
    if (!db.exec(PageTableSchema::CreateTable))
        return refuse(db.lastErrorWithCause());
    {
        SqliteStatement last(db, PageTableSchema::SelectLastRow);
        const int rc = last.isValid() ? last.step() : sqlite3_errcode(db.handle());
        if (rc == SQLITE_ROW)
            index_pdf_ofd = last.columnInt(0);
        else if (rc != SQLITE_DONE)
            return refuse(db.lastErrorWithCause());
    }
    // A table that can be read need not take rows (a read-only file or folder, no room for its journal):
    // a row is written and rolled back, so the batch starts only where its pages can be listed.
    if (!db.exec("BEGIN IMMEDIATE;"))
        return refuse(db.lastErrorWithCause());
    const bool written = db.exec("INSERT INTO scanimage(path,filename,type,resolution) VALUES('','','',0);");
    const QString why = db.lastErrorWithCause();
    db.exec("ROLLBACK;");
    if (!written)
        return refuse(why);
    return true;
}

bool CScanThread::folderTakesFiles(const QString& folder) {
    // access() can say yes where creating a file fails (a read-only file system seen through a writable
    // mount point, access lists, a full inode table): a file is made and removed.
    QTemporaryFile probe(folder + QStringLiteral("/.vkdscan-write-check-XXXXXX"));
    if (!probe.open())
        return false;
    probe.close();
    return probe.remove();
}

void CScanThread::notice(const QString& message) {
    UserLog::append(message);
    emit sign_scanNotice(message);
}

void CScanThread::runBatch() {
    // Set-up.
    index_pdf_ofd = 0;
    firstImage = true;
    CSaveImageThread::beginBatch();
    m_lastHanded = 0;
    const QString saveFolder = CSaveImageThread::normalisedFolder(m_file_path);
    const QByteArray saveFolderBytes = QFile::encodeName(saveFolder);
    const QByteArray tableFolder = QFile::encodeName(FixedPaths::pageTableFolder());

    if (!QFileInfo::exists(FixedPaths::pageTableFolder()))
        ::mkdir(tableFolder.constData(), 0777);

    if (::access(saveFolderBytes.constData(), F_OK) != 0 && ::mkdir(saveFolderBytes.constData(), 0777) != 0) {
        emit sign_invalid_path();
        return;
    }
    // A plain file of that name is no folder to save into, even where access() would allow writing.
    if (!QFileInfo(saveFolder).isDir() || ::access(saveFolderBytes.constData(), W_OK) != 0 ||
        !folderTakesFiles(saveFolder)) {
        emit sign_invalid_path();
        return;
    }
    // Half-written page files of a program that was killed (hidden, never listed) go before the batch.
    TemporaryBeside::removeLeftovers(saveFolder);

    SqliteDatabase db;
    if (!prepareTable(db))
        return;
    // The statements are done; the table stays free for the save thread and the page list.
    m_feeder = !mDevice || PaperSource::feedsDocuments(mDevice);

    emit test_progress(true);
    int i = 0;
    int reopens = 0;
    bool errorMark = false;
    bool readFailed = false;
    bool saveFailed = false;
    bool deviceStopped = false;
    int readStatus = SANE_STATUS_GOOD;

    // Page loop.
    for (;;) {
        if (page_to_scan > 0 && i >= page_to_scan) {
            cancelDevice();
            break;
        }
        if (zunbra_dri && i >= 1) {
            cancelDevice();
            break;
        }
        // Any other source than a feeder gives one page: a device that scans its glass again at every
        // start would otherwise never end the batch.
        if (!m_feeder && i >= 1) {
            cancelDevice();
            break;
        }
        if (cancel_scan) {
            m_cancel_scan = true;
            cancelDevice();
            break;
        }
        if (m_bStopped) {
            // The program is closing: end the batch as if it had been cancelled.
            m_cancel_scan = true;
            cancelDevice();
            break;
        }

        // Statuses are kept as int: the maker's backend reports values outside the enumeration (100).
        const int status = mDevice ? int(sane_start(mDevice)) : int(SANE_STATUS_IO_ERROR);

        if (cancel_scan) {
            cancelDevice();
            break;
        }

        // Whether this batch has begun a page yet: after a re-open the page index starts again, but the
        // sheets already saved still count.
        const bool pagesHanded = m_count > 0 || i > 0;

        if (status == SANE_STATUS_GOOD) {
            int failure = SANE_STATUS_GOOD;
            const PageRead read = readPage(i, &failure);
            if (read == PageRead::Failed) {
                errorMark = true;
                readFailed = failure != SANE_STATUS_GOOD;
                readStatus = failure;
                break;
            }
            if (read == PageRead::SaveFailed) {
                // No further sheet once a page is lost to the disk or the page list: the save thread names
                // it when the batch ends, and the sheets still in the feeder stay there.
                errorMark = true;
                saveFailed = true;
                cancelDevice();
                break;
            }
            i = i + 1 + m_lastDerived;
            continue;
        }

        if (status == SANE_STATUS_NO_DOCS) {
            msleep(10);
            if (!pagesHanded) {
                errorMark = true;
                emit sane_status_no_docs();
            }
            cancelDevice();
            break;
        }

        if (status == SANE_STATUS_IO_ERROR) {
            if (adf == 1 && pagesHanded) {
                // The feeder lost the link after a sheet: the batch ends as a normal one with the pages it
                // has, but the user is told, since sheets may still lie in the feeder, and a delayed scan
                // does not go on with a scanner that does not answer.
                msleep(10);
                cancelDevice();
                deviceStopped = true;
                notice(tr("the scanner stopped responding after page %1; sheets may remain in the feeder. "
                          "Check the scanner and scan them again.")
                           .arg(m_lastHanded));
                break;
            }
            msleep(5);
            cancelDevice();
            closeDevice();
            if (reopens >= MaxReopens) {
                errorMark = true;
                emit sane_status_io_error();
                break;
            }
            if (!scan_reopendevice()) {
                errorMark = true;
                emit sane_status_io_error();
                break;
            }
            ++reopens;
            mDevice = device;
            m_feeder = !mDevice || PaperSource::feedsDocuments(mDevice);
            i = 0;
            continue;
        }

        ScanErrorCode(status);
        errorMark = true;
        break;
    }

    // The last page may still be being written: the batch is over once it is in the table, or named.
    CSaveImageThread::endBatch();
    if (CSaveImageThread::batchFailed()) {
        errorMark = true;
        saveFailed = true;
    }

    // Winding up.
    firstImage = false;
    emit test_progress(false);
    if (readFailed)
        ScanErrorCode(readStatus);
    if (m_cancel_scan) {
        m_cancel_scan = false;
        cancel_scan = false;
    } else {
        if (mFiletype == QLatin1String("pdf") && !errorMark) {
            // A cancel given while no PDF was being made (an export's, or one that came too late) belongs to
            // no batch: it is forgotten before the progress dialog can offer a cancel for this one, so a
            // cancel pressed as soon as the dialog shows is kept.
            m_cancel_convert = false;
            emit progress_convert_show(true, m_count);
            emit progress_convert_opt(tr("准备中…"));
            SaveImageFileAsPdf(db.handle(), index_pdf_ofd, saveFolderBytes.constData());
            emit progress_convert_show(false, 0);
        }
        // A batch that lost a page stops a delayed-scan chain too: the next batch would meet the same
        // full disk or unusable page list and feed another sheet into it.
        emit sign_delayScan(cancel_scan.load() || saveFailed || deviceStopped);
        cancel_scan = false;
    }
    db.close();
    SparePageBuffer::drop();
#ifdef __GLIBC__
    // The pages' memory is handed back to the system between batches instead of staying with the process.
    malloc_trim(0);
#endif
}

CScanThread::PageRead CScanThread::readPage(int pageIndex, int* failure) {
    m_lastDerived = 0;
    emit sign_scanProgress(pageIndex + 1, 1);

    PageReader::Page page = PageReader::read(mDevice);
    if (page.status != SANE_STATUS_GOOD) {
        *failure = page.status;
        return PageRead::Failed;
    }
    // A page start that delivered nothing is no page: nothing is saved or listed for it, but the sheet was
    // fed, so the user hears of it.
    if (page.delivered == 0 || page.size == 0) {
        notice(m_lastHanded > 0 ? tr("the scanner delivered an empty page after page %1; nothing was saved "
                                     "for that sheet.")
                                      .arg(m_lastHanded)
                                : tr("the scanner delivered an empty page at the start of the batch; nothing "
                                     "was saved for that sheet."));
        return PageRead::Empty;
    }
    // Kept, white where the data ended.
    if (page.cutAtLine > 0)
        notice(tr("page %1 was cut short at line %2 of %3; it is saved with the rest of it white.")
                   .arg(pageIndex + 1)
                   .arg(page.cutAtLine)
                   .arg(page.params.lines));
    params = page.params;
    totalsize = page.size;
    PageBuffer buffer = std::move(page.buffer);
    const ClearDataOnExit clearData;

    const auto outcome = [&](HandOff handOff) {
        *failure = SANE_STATUS_GOOD;
        return handOff == HandOff::Saved        ? PageRead::Complete
               : handOff == HandOff::SaveFailed ? PageRead::SaveFailed
                                                : PageRead::Failed;
    };

    if (m_autoColorDetection) {
        ColorDetection(buffer.release(), 2);
        buffer.reset(data);
        return outcome(handOver(pageIndex + 1, std::move(buffer)));
    }

    data = buffer.get();
    if (!m_Multistream)
        return outcome(handOver(pageIndex + 1, std::move(buffer)));

    // Each derived image is made from the one before, so every page stays ours until it is saved.
    HandOff handed = handOver(pageIndex + 1, PageBuffer());
    int number = pageIndex + 1;
    while (handed == HandOff::Saved && get_MultiStream(buffer.get())) {
        PageBuffer derived(data);
        ++m_lastDerived;
        ++number;
        handed = handOver(number, PageBuffer());
        buffer = std::move(derived);
    }
    return outcome(handed);
}

CScanThread::HandOff CScanThread::handOver(int pageNumber, PageBuffer buffer) {
    ++m_count;
    m_lastHanded = pageNumber;
    // Announced while the page is still ours: once published with its buffer, it may be gone any moment.
    emit sign_scanNum(pageNumber);
    if (buffer)
        CSaveImageThread::publishPage(std::move(buffer));
    else
        CSaveImageThread::publishPage();
    if (!waitPageTaken()) {
        --m_count;
        return HandOff::NotTaken;
    }
    // Whether to feed another sheet is decided from what the save thread knew when it let this page go: a
    // page whose file could not even be made stops the batch here; one that fails while it is written is
    // found out while the next sheet is read, which is then named in the same message, not saved.
    return CSaveImageThread::failedWhenReleased() ? HandOff::SaveFailed : HandOff::Saved;
}

bool CScanThread::waitPageTaken() {
    for (;;) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += HandOffCheckNs;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        if (sem_timedwait(&mutex_scan, &until) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // A slow save is waited for; a save thread that has ended will never release the page (it has not
        // read it either, so the buffer may go).
        if (!CSaveImageThread::acceptsPages()) {
            if (sem_trywait(&mutex_scan) == 0)
                return true;
            // Left posted, the page would reach the next save thread long after its buffer is gone.
            CSaveImageThread::withdrawPage();
            return false;
        }
    }
}

void CScanThread::ScanErrorCode(int status) {
    msleep(5);
    switch (status) {
    case SANE_STATUS_UNSUPPORTED:
        emit sane_status_unsupported();
        break;
    case SANE_STATUS_CANCELLED:
        emit sane_status_cancelled();
        break;
    case SANE_STATUS_DEVICE_BUSY:
        emit sane_status_device_busy();
        break;
    case SANE_STATUS_INVAL:
        emit sane_status_inval();
        break;
    case SANE_STATUS_EOF:
        emit sane_status_eof();
        break;
    case SANE_STATUS_JAMMED:
        emit sane_status_jammed();
        break;
    case SANE_STATUS_COVER_OPEN:
        emit sane_status_cover_open();
        break;
    case SANE_STATUS_IO_ERROR:
        emit sane_status_io_error();
        break;
    case SANE_STATUS_NO_MEM:
        emit sane_status_no_mem();
        break;
    case SANE_STATUS_ACCESS_DENIED:
        emit sane_status_access_denied();
        break;
    case StatusLengthDetection:
        emit sane_status_length_detection();
        break;
    default:
        emit sane_status_unknowen_error(status);
        break;
    }
    // The paper-length error leaves the device's operation running.
    if (status != StatusLengthDetection)
        cancelDevice();
    if (status == SANE_STATUS_IO_ERROR)
        closeDevice();
}

bool CScanThread::scan_reopendevice() {
    if (device)
        sane_close(device);
    device = nullptr;
    mDevice = nullptr;

    const SANE_Device** list = nullptr;
    if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list || !list[0])
        return false;
    device_list = list;

    const QByteArray wanted = current_model.toUtf8();
    const SANE_Device* entry = nullptr;
    for (int k = 0; list[k]; ++k) {
        if (list[k]->model && wanted == QByteArray(list[k]->model)) {
            entry = list[k];
            break;
        }
    }
    if (!entry)
        return false;

    // Copies: the queued deliveries must not read the SANE list, which the next sane_get_devices frees.
    const QByteArray name(entry->name);
    const QString model = QString::fromUtf8(entry->model);
    current_name = QString::fromUtf8(name);

    // Cleared before asking, so only an answer to this request can be seen below.
    reopendev.store(false, std::memory_order_release);
    emit mopendevice(name, model);
    emit mcurrentdeviceinfo(name, model);

    for (int polls = 0;; ++polls) {
        // Acquire: the answer is set only after `device` holds the new handle.
        if (reopendev.load(std::memory_order_acquire)) {
            reopendev.store(false, std::memory_order_release);
            return true;
        }
        if (polls == ReopenPolls || m_bStopped)
            return false;
        msleep(ReopenPollMs);
    }
}

void CScanThread::ColorDetection(unsigned char* data_cur, int sensitivity) {
    data = data_cur;
    if (!isRgb8(params))
        return;
    const float ratio = float(sensitivity) / 1000.0f;
    const int lines = params.lines;
    const int width = params.pixels_per_line;
    const int oldStride = params.bytes_per_line;

    qint64 coloured = 0;
    for (int y = 0; y < lines; ++y) {
        const unsigned char* row = data_cur + qint64(y) * oldStride;
        for (int x = 0; x < width; ++x) {
            const unsigned r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
            if (maxChannel(r, g, b) - minChannel(r, g, b) > 10)
                ++coloured;
        }
    }
    const float proportion = float(coloured) / float(qint64(lines) * width);
    if (!(proportion < ratio))
        return;

    const int stride = width / 8 + 1;
    auto* art = static_cast<unsigned char*>(std::calloc(size_t(qint64(lines) * stride), 1));
    if (!art)
        return; // no memory for the line-art copy: the colour page goes as it is
    for (int y = 0; y < lines; ++y) {
        const unsigned char* row = data_cur + qint64(y) * oldStride;
        unsigned char* out = art + qint64(y) * stride;
        for (int x = 0; x < width; ++x) {
            const float grey =
                float(row[3 * x]) * 0.3f + float(row[3 * x + 1]) * 0.59f + float(row[3 * x + 2]) * 0.11f;
            if (grey < 196.0f)
                out[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
        }
    }
    params.format = SANE_FRAME_GRAY;
    params.depth = 1;
    params.bytes_per_line = stride;
    std::free(data_cur);
    data = art;
    totalsize = lines * stride;
}

bool CScanThread::get_MultiStream(unsigned char* data_cur) {
    if (params.format == SANE_FRAME_GRAY && params.depth == 1)
        return false;
    const int lines = params.lines;
    const int width = params.pixels_per_line;
    if (lines <= 0 || width <= 0)
        return false;

    if (params.format != SANE_FRAME_GRAY) {
        if (!isRgb8(params))
            return false;
        const int oldStride = params.bytes_per_line;
        auto* grey = static_cast<unsigned char*>(std::calloc(size_t(qint64(lines) * width), 1));
        if (!grey)
            return false;
        for (int y = 0; y < lines; ++y) {
            const unsigned char* row = data_cur + qint64(y) * oldStride;
            unsigned char* out = grey + qint64(y) * width;
            for (int x = 0; x < width; ++x) {
                const float v =
                    float(row[3 * x]) * 0.3f + float(row[3 * x + 1]) * 0.59f + float(row[3 * x + 2]) * 0.11f;
                out[x] = static_cast<unsigned char>(v);
            }
        }
        params.format = SANE_FRAME_GRAY;
        params.depth = 8;
        params.bytes_per_line = width;
        data = grey;
        totalsize = lines * width;
        return true;
    }

    if (params.depth != 8)
        return false;
    const int stride = width / 8 + 1;
    auto* art = static_cast<unsigned char*>(std::calloc(size_t(qint64(lines) * stride), 1));
    if (!art)
        return false;
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < width; ++x) {
            if (data_cur[x + qint64(y) * width] < 168)
                art[qint64(y) * stride + x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
        }
    }
    params.depth = 1;
    params.bytes_per_line = stride;
    data = art;
    totalsize = lines * stride;
    return true;
}
