/*
 * Builds the path for the next scanned page from a stem of enabled parts plus either a padded page
 * id or eight generated digits. Candidates are tried in order until the caller's occupancy test
 * reports one free. Nothing is created or reserved here, so the answer holds only as long as the
 * folder and page table stay unchanged.
 */
#include "PageFileNamer.h"

#include <cstdlib>
#include <ctime>

// The seed is a plain sum, so x = 1 at second 100 gives the same digits as x = 0 at second 101;
// uniqueness comes from the caller's occupancy test. Reseeding affects every user of std::rand in
// the process.
QString Rnd8(int x, qint64 seconds) {
    // 32-bit sum, as the seed has always been formed.
    std::srand(static_cast<unsigned>(static_cast<quint32>(seconds) + static_cast<quint32>(x)));
    QString digits;
    digits.reserve(8);
    for (int k = 0; k < 8; ++k)
        digits += QChar('0' + std::rand() % 10);
    return digits;
}

QString Rnd8(int x) {
    return Rnd8(x, static_cast<qint64>(std::time(nullptr)));
}

QString PageFileNamer::stem(const Format& format, const QDateTime& now) {
    QString result;
    if (!format.prefix.isEmpty())
        result += format.prefix + QLatin1Char('-');
    if (format.date)
        result += now.date().toString(format.dateFormat) + QLatin1Char('-');
    if (format.time)
        result += now.time().toString(QStringLiteral("HHmmss")) + QLatin1Char('-');
    return result;
}

QString PageFileNamer::extensionFor(const QString& fileType) {
    if (fileType == QLatin1String("pdf") || fileType == QLatin1String("ofd"))
        return QStringLiteral("jpg");
    // Not QLatin1String: these characters lie outside Latin-1.
    if (fileType == QStringLiteral("双层ofd"))
        return QStringLiteral("tif");
    if (fileType == QLatin1String("bmp") || fileType == QLatin1String("tiff"))
        return fileType;
    return QStringLiteral("jpg");
}

QString PageFileNamer::choosePath(const Format& format, const QDateTime& now, const QString& folder,
                                  const QString& extension, int nextId, const OccupancyTest& occupancy) {
    const QString base = stem(format, now);
    // One separator between the folder and the name, also for a folder given with a final "/" (or "/").
    const QString in = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (format.serial <= 0) {
        // Read once, so only k changes the seed between attempts.
        const qint64 seconds = now.toSecsSinceEpoch();
        for (int k = 0;; ++k) {
            const QString candidate =
                in + base + QLatin1Char('-') + Rnd8(k, seconds) + QLatin1Char('.') + extension;
            const Occupancy state = occupancy(candidate);
            if (!state.exists && !state.listed && !state.link)
                return candidate;
        }
    }

    // arg() applies to "%1" alone, so a "%1" inside the prefix stays untouched. The width is a
    // minimum: with serial 3, id 7 gives "007" and id 1000 stays "1000".
    const QString name = base + QStringLiteral("%1").arg(nextId, format.serial, 10, QLatin1Char('0'));
    const auto taken = [&](const QString& path) {
        const Occupancy state = occupancy(path);
        return state.listed || state.link || (state.exists && !format.cover);
    };
    QString path = in + name + QLatin1Char('.') + extension;
    // Each suffix replaces the last: "scan-007.jpg", "scan-007-001.jpg", "scan-007-002.jpg".
    for (int k = 1; taken(path); ++k)
        path = in + name + QString::asprintf("-%03d", k) + QLatin1Char('.') + extension;
    return path;
}
