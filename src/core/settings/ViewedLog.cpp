#include "ViewedLog.h"

#include <algorithm>

namespace {

// Only the bytes that can be shown are decoded: a UTF-8 character has at most four.
QString shownLine(const QByteArray& bytes, int maxLength) {
    qsizetype size = bytes.size();
    if (size > 0 && bytes.at(size - 1) == '\r')
        --size;
    const qsizetype decoded = std::min<qsizetype>(size, qsizetype(maxLength) * 4 + 4);
    QString line = QString::fromUtf8(bytes.constData(), decoded);
    if (line.size() > maxLength || decoded < size) {
        qsizetype cut = std::min<qsizetype>(line.size(), maxLength);
        // Never between the two halves of a surrogate pair.
        if (cut > 0 && line.at(cut - 1).isHighSurrogate())
            --cut;
        line.truncate(cut);
        line += QChar(0x2026);
    }
    return line;
}

} // namespace

QStringList ViewedLog::shownLines(const QList<QByteArray>& lines, bool* olderLeftOut, int maxLines,
                                  int maxLineLength) {
    const qsizetype first = std::max<qsizetype>(0, lines.size() - maxLines);
    if (first > 0 && olderLeftOut)
        *olderLeftOut = true;
    QStringList shown;
    shown.reserve(lines.size() - first);
    for (qsizetype i = first; i < lines.size(); ++i)
        shown << shownLine(lines.at(i), maxLineLength);
    return shown;
}
