/*
 * Formats the facts of a page into one line of text, choosing MB or KB by the file size.
 */
#include "pages/PageStatusLine.h"

#include <QFileInfo>

QString PageStatusLine::compose(const QString& filePath, int width, int height, const QString& resolution,
                                qint64 sizeBytes) {
    // asprintf reads %s as UTF-8; the named arrays keep the bytes alive during the call.
    const QByteArray name = QFileInfo(filePath).fileName().toUtf8();
    const QByteArray dpi = resolution.toUtf8();
    const long long bytes = sizeBytes;
    // Exactly 1,000,000 bytes still shows as 1000.0 KB.
    if (sizeBytes > 1000000)
        return QString::asprintf("file：%s，width：%d，high：%d，resolution：%s，size：%.1f MB（%lldbyte）",
                                 name.constData(), width, height, dpi.constData(),
                                 double(sizeBytes) / 1000000.0, bytes);
    return QString::asprintf("file：%s，width：%d，high：%d，resolution：%s，size：%.1f KB（%lldbyte）",
                             name.constData(), width, height, dpi.constData(), double(sizeBytes) / 1000.0,
                             bytes);
}
