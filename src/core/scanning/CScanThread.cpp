#include "CScanThread.h"

#include "CSaveImageThread.h"
#include "common/FixedPaths.h"
#include "common/Globals.h"
#include "common/ImageTypes.h"
#include "common/SqliteDatabase.h"
#include "pages/PageTableSchema.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Largest single sane_read request.
constexpr int ReadChunk = 65536;
// Re-opens after a communication error that one batch may make before it gives up.
constexpr int MaxReopens = 4;
// Re-open answer poll: 100 pauses of 100 ms.
constexpr int ReopenPolls = 100;
constexpr unsigned long ReopenPollMs = 100;
// How often a page hand-off looks whether the save thread is still there.
constexpr long HandOffCheckNs = 200L * 1000 * 1000;
// The maker's backend reports a paper-length error with this status.
constexpr int StatusLengthDetection = 100;

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using PageBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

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

        runBatch();

        lock.lock();
        // The next request initialises it again, with a count of 0.
        if (m_scanSemaphoreReady) {
            sem_destroy(&mutex_scan);
            m_scanSemaphoreReady = false;
        }
        m_running = false;
    }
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

void CScanThread::runBatch() {
    // Set-up.
    index_pdf_ofd = 0;
    firstImage = true;
    const QString saveFolder = m_file_path;
    const QByteArray saveFolderBytes = QFile::encodeName(saveFolder);
    const QByteArray tableFolder = QFile::encodeName(FixedPaths::pageTableFolder());

    if (!QFileInfo::exists(FixedPaths::pageTableFolder()))
        ::mkdir(tableFolder.constData(), 0777);

    if (::access(saveFolderBytes.constData(), F_OK) != 0 && ::mkdir(saveFolderBytes.constData(), 0777) != 0) {
        emit sign_invalid_path();
        return;
    }
    // A plain file of that name is no folder to save into, even where access() would allow writing.
    if (!QFileInfo(saveFolder).isDir() || ::access(saveFolderBytes.constData(), W_OK) != 0) {
        emit sign_invalid_path();
        return;
    }

    SqliteDatabase db(FixedPaths::pageTableFile());
    if (!db.isOpen()) {
        qWarning("scan: the page table %s cannot be opened: %s", qPrintable(FixedPaths::pageTableFile()),
                 qPrintable(db.lastError()));
        return;
    }
    {
        SqliteStatement last(db, PageTableSchema::SelectLastRow);
        if (last.step() == SQLITE_ROW)
            index_pdf_ofd = last.columnInt(0);
    }
    if (!db.exec(PageTableSchema::CreateTable)) {
        qWarning("scan: the page table cannot be created: %s", qPrintable(db.lastError()));
        return;
    }

    emit test_progress(true);
    int i = 0;
    int reopens = 0;
    bool errorMark = false;
    bool readFailed = false;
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

        // Whether this batch has handed over a page yet: after a re-open the page index starts again, but
        // the sheets already saved still count.
        const bool pagesHanded = m_count > 0;

        if (status == SANE_STATUS_GOOD) {
            int failure = SANE_STATUS_GOOD;
            if (readPage(i, &failure) == PageRead::Failed) {
                errorMark = true;
                readFailed = failure != SANE_STATUS_GOOD;
                readStatus = failure;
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
                // The feeder lost the link after its last sheet: a normal end.
                msleep(10);
                cancelDevice();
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
            i = 0;
            continue;
        }

        ScanErrorCode(status);
        errorMark = true;
        break;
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
            emit progress_convert_show(true, m_count);
            emit progress_convert_opt(QStringLiteral("准备中…"));
            SaveImageFileAsPdf(db.handle(), index_pdf_ofd, saveFolderBytes.constData());
            emit progress_convert_show(false, 0);
        }
        emit sign_delayScan(cancel_scan.load());
        cancel_scan = false;
    }
    db.close();
}

CScanThread::PageRead CScanThread::readPage(int pageIndex, int* failure) {
    m_lastDerived = 0;
    emit sign_scanProgress(pageIndex + 1, 1);

    const int got = sane_get_parameters(mDevice, &params);
    if (got != SANE_STATUS_GOOD) {
        *failure = got;
        return PageRead::Failed;
    }
    // A page of unknown length cannot be held in one buffer: end the batch like a read error.
    if (params.lines <= 0 || params.bytes_per_line <= 0) {
        *failure = SANE_STATUS_UNSUPPORTED;
        return PageRead::Failed;
    }
    const qint64 size = qint64(params.lines) * qint64(params.bytes_per_line);
    if (size > INT_MAX) {
        *failure = SANE_STATUS_NO_MEM;
        return PageRead::Failed;
    }
    // Zeroed, so a page that ends early never shows old heap bytes as pixels.
    PageBuffer buffer(static_cast<unsigned char*>(std::calloc(size_t(size), 1)));
    if (!buffer) {
        *failure = SANE_STATUS_NO_MEM;
        return PageRead::Failed;
    }
    totalsize = int(size);

    int filled = 0;
    int status = SANE_STATUS_GOOD;
    for (;;) {
        const int request = std::min(ReadChunk, totalsize - filled);
        SANE_Int len = 0;
        status = int(sane_read(mDevice, buffer.get() + filled, request, &len));
        if (len == 0)
            break;
        if (status != SANE_STATUS_GOOD && status != SANE_STATUS_EOF)
            break;
        if (status == SANE_STATUS_GOOD) {
            filled += std::min<int>(len, totalsize - filled);
            continue;
        }
        break;
    }
    if (status != SANE_STATUS_GOOD && status != SANE_STATUS_EOF) {
        *failure = status;
        return PageRead::Failed;
    }

    if (m_autoColorDetection) {
        unsigned char* colour = buffer.release();
        ColorDetection(colour, 2);
        buffer.reset(data);
        if (!handOver(pageIndex + 1)) {
            *failure = SANE_STATUS_GOOD;
            return PageRead::Failed;
        }
        return PageRead::Complete;
    }

    data = buffer.get();
    if (!handOver(pageIndex + 1)) {
        *failure = SANE_STATUS_GOOD;
        return PageRead::Failed;
    }
    if (m_Multistream) {
        int number = pageIndex + 1;
        while (get_MultiStream(buffer.get())) {
            PageBuffer derived(data);
            ++m_lastDerived;
            ++number;
            if (!handOver(number)) {
                *failure = SANE_STATUS_GOOD;
                return PageRead::Failed;
            }
            buffer = std::move(derived);
        }
    }
    data = nullptr;
    return PageRead::Complete;
}

bool CScanThread::handOver(int pageNumber) {
    CSaveImageThread::publishPage();
    ++m_count;
    emit sign_scanNum(pageNumber);
    const bool taken = waitPageTaken();
    if (!taken)
        --m_count;
    return taken;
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
