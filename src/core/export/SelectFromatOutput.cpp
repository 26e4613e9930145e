#include "SelectFromatOutput.h"

#include "ExportOutputFile.h"
#include "MultiPageTiffWriter.h"
#include "common/Globals.h"
#include "imaging/CheckedImageFile.h"
#include "pdf/PdfDocumentWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <FreeImage.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

namespace {

// The writer's image type for a page file, by what the file holds (its name where the content says
// nothing, so a missing file is reported as missing).
QString pdfImageType(const QString& path) {
    // The content wins over the name: JPEG data in scan.bmp gives "jpeg". Where neither is known,
    // as for a PNG file, the result is empty and goes to the PDF writer like that.
    switch (FreeImage_GetFileType(QFile::encodeName(path).constData(), 0)) {
    case FIF_BMP:
        return QStringLiteral("bmp");
    case FIF_JPEG:
        return QStringLiteral("jpeg");
    case FIF_TIFF:
    case FIF_TARGA:
        return QStringLiteral("tiff");
    default:
        break;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("bmp"))
        return QStringLiteral("bmp");
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return QStringLiteral("tiff");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("jpeg");
    return QString();
}

} // namespace

SelectFromatOutput::SelectFromatOutput() : QThread(nullptr) {}

// stop() has to come before wait(), or run() would sleep on and wait() would never return. An
// export in progress is not cut short by stop(), so wait() lasts until it has ended.
SelectFromatOutput::~SelectFromatOutput() {
    stop();
    quit();
    wait();
    // QThread::wait() synchronises inside Qt; taking the lock the thread released last makes its end
    // visible here too (and to the thread checker) before the members go.
    std::lock_guard<std::mutex> lock(mutex_saveas);
}

// The translated text is also the key that outputPath() and the export compare with, so a job's
// filter must be exactly this string.
QString SelectFromatOutput::pdfFilter() {
    return tr("pdf multi-page document");
}

QString SelectFromatOutput::tiffFilter() {
    return tr("tiff multi-page document");
}

QString SelectFromatOutput::ofdFilter() {
    return QStringLiteral("ofd多页");
}

QString SelectFromatOutput::outputPath(const QString& filename, const QString& filter) {
    if (filter == pdfFilter())
        return filename + QStringLiteral(".pdf");
    if (filter == tiffFilter())
        return filename + QStringLiteral(".tiff");
    if (filter == ofdFilter())
        return filename + QStringLiteral(".ofd");
    return QString();
}

// A path without "/" comes back whole, as lastIndexOf() then gives -1 and the cut starts at 0.
QString SelectFromatOutput::fileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The setters change only the next job, so they may be called during an export. Call them before
// requestExport(), since the thread copies whatever is set when it takes the request.
void SelectFromatOutput::setFilename(QString filename) {
    std::lock_guard<std::mutex> lock(mutex_saveas);
    m_next.filename = filename;
}

void SelectFromatOutput::setNameFilter(QString filter) {
    std::lock_guard<std::mutex> lock(mutex_saveas);
    m_next.filter = filter;
}

void SelectFromatOutput::setWidgetItem(ExportPages pages) {
    // Ascending page id; a stable sort, so pages of equal id keep the order they were selected in.
    std::stable_sort(pages.begin(), pages.end(),
                     [](const ExportPage& a, const ExportPage& b) { return a.id < b.id; });
    std::lock_guard<std::mutex> lock(mutex_saveas);
    m_next.pages = pages;
}

void SelectFromatOutput::requestExport() {
    std::lock_guard<std::mutex> lock(mutex_saveas);
    m_pending = true;
    m_busy = true;
    saveas_mutex_wait.notify_all();
}

void SelectFromatOutput::stop() {
    std::lock_guard<std::mutex> lock(mutex_saveas);
    m_bStopped = true;
    saveas_mutex_wait.notify_all();
}

// Takes no lock, so it returns at once even while the thread is busy.
void SelectFromatOutput::cancel_convert() {
    m_cancel_convert = true;
}

void SelectFromatOutput::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_saveas);
            saveas_mutex_wait.wait(lock, [this] { return m_pending || m_bStopped; });
            if (m_bStopped)
                return;
            m_pending = false;
            job = m_next;
        }
        // A cancel that arrived while no export ran belongs to no job: it must not end this one.
        m_cancel_convert = false;
        emit progress_convert_show(true, int(job.pages.size()));
        emit progress_convert_opt(tr("准备中…"));
        // Nothing thrown may leave the thread: it would end the program. What was being written is
        // removed on the way out.
        QString failure;
        try {
            failure = saveImagesAsOfdOrTiff(job);
        } catch (const std::bad_alloc&) {
            failure = tr("The export stopped: there is not enough memory.\nNothing was saved.");
        } catch (const std::exception& e) {
            failure = tr("The export stopped: %1.\nNothing was saved.").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            failure = tr("The export stopped because of an unexpected error.\nNothing was saved.");
        }
        m_cancel_convert = false;
        emit progress_convert_show(false, 0);
        if (!failure.isEmpty())
            emit progress_convert_failed(failure);
        std::lock_guard<std::mutex> lock(mutex_saveas);
        m_busy = m_pending;
    }
}

QString SelectFromatOutput::saveImagesAsOfdOrTiff(const Job& job) {
    const QString output = outputPath(job.filename, job.filter);
    // An unknown filter ends the job without a file and without a message.
    if (output.isEmpty())
        return QString();
    emit progress_convert_opt(tr("正在合成 %1").arg(fileNameOf(output)));
    QString failure;
    if (job.filter == pdfFilter())
        failure = exportPdf(job, output);
    else if (job.filter == tiffFilter())
        failure = exportTiff(job, output);
    // The ofd filter only names its file: nothing writes that format.
    m_cancel_convert = false;
    return failure;
}

QString SelectFromatOutput::exportPdf(const Job& job, const QString& output) {
    const int n = int(job.pages.size());
    if (n == 0)
        return QString();
    // Only the temporary file beside the target is written until the document is complete.
    PdfDocumentWriter writer;
    try {
        if (writer.beginDocument(output) == -1)
            return tr("The file %1 cannot be written: %2.").arg(output, writer.errorString());
        for (int i = 0; i < n; ++i) {
            QElapsedTimer clock;
            clock.start();
            if (m_cancel_convert)
                return QString();
            const QString& path = job.pages[i].path;
            emit progress_convert_index(i);
            emit progress_convert_imagename(fileNameOf(path));
            // Before the page's type is looked up by opening it: a FIFO must not block the export.
            const QString refused = CheckedImageFile::refusal(path, CheckedImageFile::Use::Copy);
            if (!refused.isEmpty())
                return tr("The page %1 cannot be read: %2.\nThe export has stopped and %3 was not written.")
                    .arg(path, refused, output);
            const int image = writer.loadImage(pdfImageType(path), path);
            if (image == -1)
                return tr("The page %1 cannot be read: %2.\nThe export has stopped and %3 was not written.")
                    .arg(path, writer.errorString(), output);
            writer.beginPage(10, 10);
            writer.fitImage(image, 0, 0, QStringLiteral("adjustpage"));
            writer.closeImage(image);
            writer.endPage();
            emit progress_convert_index(i + 1);
            emit progress_convert_remaintime(qint64(n - i - 1) * (clock.nsecsElapsed() / 1000));
        }
        if (m_cancel_convert)
            return QString();
        writer.endDocument();
    } catch (const std::exception& e) {
        return tr("The PDF file %1 could not be written: %2.\nNothing was saved.")
            .arg(output, QString::fromLocal8Bit(e.what()));
    }
    return QString();
}

QString SelectFromatOutput::exportTiff(const Job& job, const QString& output) {
    const int n = int(job.pages.size());
    if (n == 0)
        return QString();
    qint64 pixelBytes = 0;
    qint64 largestPage = 0;
    QStringList files;
    for (const ExportPage& page : job.pages) {
        const qint64 bytes = std::max<qint64>(0, MultiPageTiffWriter::pixelBytes(page.path));
        pixelBytes += bytes;
        largestPage = std::max(largestPage, bytes);
        files << page.path;
    }

    // Written under a name of our own beside the target; the target is replaced only by the finished file,
    // and the temporary file goes with `file` on every other way out.
    ExportOutputFile file;
    if (!file.open(output))
        return tr("The file %1 cannot be written: %2.").arg(output, file.errorString());
    MultiPageTiffWriter writer;
    QString why;
    if (!writer.open(&file, pixelBytes > MultiPageTiffWriter::ClassicLimit, &why))
        return tr("The file %1 cannot be written: %2.").arg(output, why);
    // The pages are compressed ahead on worker threads and written here in their order.
    writer.encodeAhead(files, MultiPageTiffWriter::workersFor(largestPage));
    QStringList missing;
    QString writeFailure;
    bool cancelled = false;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (m_cancel_convert) {
            cancelled = true;
            break;
        }
        const QString& path = job.pages[i].path;
        emit progress_convert_index(i + 1);
        emit progress_convert_imagename(fileNameOf(path));
        const MultiPageTiffWriter::Append added = writer.appendNext(&why);
        if (added == MultiPageTiffWriter::Append::WriteFailed) {
            writeFailure = why;
            break;
        }
        if (added == MultiPageTiffWriter::Append::Unreadable)
            missing << tr("%1 (%2)").arg(path, why);
        // With the pages compressed ahead, this is the pace at which they are written.
        emit progress_convert_remaintime(qint64(n - i - 1) * (clock.nsecsElapsed() / 1000));
    }
    writer.stopEncoding();
    const int pages = writer.pageCount();
    const bool closed = writer.close(writeFailure.isEmpty() ? &writeFailure : &why);
    // A cancel during the last page counts too.
    if (cancelled || m_cancel_convert)
        return QString();
    if (!closed || !writeFailure.isEmpty())
        return tr("The TIFF file %1 could not be written: %2.\nNothing was saved.").arg(output, writeFailure);
    if (pages == 0)
        return tr("None of the pages could be read; %1 was not written:\n%2")
            .arg(output, missing.join(QLatin1Char('\n')));
    if (!file.commit())
        return tr("The TIFF file %1 could not be written: %2.\nNothing was saved.")
            .arg(output, file.errorString());
    if (!missing.isEmpty())
        return tr("These pages could not be read and are missing from %1:\n%2")
            .arg(output, missing.join(QLatin1Char('\n')));
    return QString();
}
