#pragma once

#include <QDateTime>
#include <QString>

// The user log: one line per saved page and per cache clearing, appended to USR_LOG.txt.
// A line is the local time "%Y-%m-%d %H:%M:%S", "        用户名:", the login name left-aligned in ten
// columns, the event text and a line feed; everything after the time is cut to 1023 bytes.
class UserLog {
public:
    // Event text of a saved page.
    static QString savedPageEvent(const QString& pageFile);
    // Event text of the cache clearing on close.
    static QString cacheClearedEvent();

    // The exact bytes of one line.
    static QByteArray formatLine(const QDateTime& when, const QString& login, const QString& event);

    // Appends one line to `logFile` (the installed log when empty); false when the file cannot be opened.
    static bool append(const QString& event, const QString& logFile = QString());
};
