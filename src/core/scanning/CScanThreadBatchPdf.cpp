// The PDF of a batch of file type "pdf": every page the batch saved, joined in page-id order into one PDF
// file in the save folder once the page loop has ended.
#include "CScanThread.h"

#include "common/SqliteDatabase.h"
#include "pdf/PdfDocumentWriter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

// Whether a name is taken: by a file, a folder or a link, also one that leads nowhere.
bool nameTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The PDF is named by the time the batch ended; a second batch that ends within the same second must not
// replace the first one's PDF, so it takes a numbered name beside it.
QString freeStamp(const QString& folder, const QString& stamp) {
    QString candidate = stamp;
    for (int k = 1; nameTaken(folder + QLatin1Char('/') + candidate + QStringLiteral(".pdf")); ++k)
        candidate = stamp + QString::asprintf("-%03d", k);
    return candidate;
}

} // namespace

void CScanThread::SaveImageFileAsPdf(sqlite3* pdb, int index, const char* savepath) {
    if (!pdb)
        return;
    const QString folder = QFile::decodeName(savepath);
    const QString stamp =
        freeStamp(folder, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    const QString output = folder + QLatin1Char('/') + stamp + QStringLiteral(".pdf");

    QString failure;
    int written = 0;
    // Written to a temporary file beside the target; the PDF appears only when it is complete, and never
    // in the place of anything that took the name meanwhile.
    PdfDocumentWriter writer;
    try {
        if (writer.beginDocument(output, ExportOutputFile::Replace::Never) == -1) {
            emit progress_convert_failed(
                tr("The PDF of the batch cannot be written as %1: %2.").arg(output, writer.errorString()));
            return;
        }
        SqliteStatement select(pdb, "SELECT id, filename FROM scanimage WHERE id > ? ORDER BY id;");
        if (!select.isValid() || !select.bind(1, index)) {
            emit progress_convert_failed(tr("The pages of the batch cannot be read from the page list: %1.")
                                             .arg(QString::fromUtf8(sqlite3_errmsg(pdb))));
            return;
        }
        emit progress_convert_opt(tr("正在合成 %1.pdf").arg(stamp));

        for (;;) {
            QElapsedTimer clock;
            clock.start();
            if (m_cancel_convert)
                break;
            if (select.step() != SQLITE_ROW)
                break;
            const int id = select.columnInt(0);
            const QString path = select.columnText(1);
            const int position = id - index;
            emit progress_convert_index(position);
            emit progress_convert_imagename(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
            // A page deleted since it was saved is left out.
            if (!QFileInfo::exists(path))
                continue;
            const int image = writer.loadImage(QStringLiteral("jpeg"), path);
            if (image == -1) {
                failure = tr("The page %1 cannot be read: %2.\nThe PDF of the batch was not written.")
                              .arg(path, writer.errorString());
                break;
            }
            writer.beginPage(10, 10);
            writer.fitImage(image, 0, 0, QStringLiteral("adjustpage"));
            writer.closeImage(image);
            writer.endPage();
            ++written;
            emit progress_convert_remaintime(qint64(m_count - position) * (clock.nsecsElapsed() / 1000));
        }
        if (m_cancel_convert) {
            // Cancelled: the writer discards its temporary file, and the request is used up.
            m_cancel_convert = false;
            return;
        }
        if (failure.isEmpty() && written == 0)
            failure = tr("None of the batch's pages could be found; no PDF was written.");
        if (failure.isEmpty())
            writer.endDocument();
    } catch (const std::exception& e) {
        failure = tr("The PDF of the batch could not be written as %1: %2.\nThe page files are kept.")
                      .arg(output, QString::fromLocal8Bit(e.what()));
    }
    if (!failure.isEmpty())
        emit progress_convert_failed(failure);
}
