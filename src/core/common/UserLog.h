#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The user log: one line per saved page and per cache clearing, appended to USR_LOG.txt.
// A line is the local time "%Y-%m-%d %H:%M:%S", "        用户名:", the login name left-aligned in ten
// columns, the event text and a line feed; everything after the time is cut to 1023 bytes.
//
// The log lives in a folder that every user may write to, so nothing here follows a link: the log is
// opened with O_NOFOLLOW, and only a regular file with no second name (hard link) is appended to,
// read or emptied. A FIFO in its place is refused without blocking.
class UserLog {
public:
    // The viewer reads at most this much of the end of the log: about 60,000 lines, far more than anyone
    // scrolls through, and never a memory problem however large the file has grown.
    static constexpr qint64 MaxShownBytes = 8 * 1024 * 1024;

    // Event text of a saved page.
    static QString savedPageEvent(const QString& pageFile);
    // Event text of the cache clearing on close.
    static QString cacheClearedEvent();

    // The exact bytes of one line.
    static QByteArray formatLine(const QDateTime& when, const QString& login, const QString& event);

    // Appends one line to `logFile` (the installed log when empty); false, with the reason, when it cannot.
    // The reasons below name no path: the caller says which log.
    static bool append(const QString& event, const QString& logFile = QString(), QString* error = nullptr);
    // The lines of the log, oldest first, without their line feeds. Of a log longer than MaxShownBytes only
    // the lines that begin within its last MaxShownBytes are read, and `olderLeftOut` is set. False, with
    // the reason, when the log cannot be read.
    static bool readLines(const QString& logFile, QList<QByteArray>* lines, bool* olderLeftOut,
                          QString* error);
    // Empties the log, leaving a single line feed. False, with the reason, when the file cannot be
    // emptied; a file that is not the log itself (a link, a file with a second name) is never touched.
    static bool clear(const QString& logFile, QString* error);
};
